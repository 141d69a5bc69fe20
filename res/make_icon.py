#!/usr/bin/env python3
"""Draws the program's icon, a shaded cube seen in perspective with dark edges, and writes it as
a Windows .ico: 16, 20, 24, 32, 48, 64 and 256 pixels square, 32-bit colour with alpha (the
256-pixel image as PNG, as Windows keeps it). The light faces show on a dark taskbar, the dark
edges on a light one. The build runs it; the installer and the shortcut use what it writes.
The web build asks for single PNGs: the web page's favicon and the installed app's icons, one of
them "maskable" (the cube inside the middle of a filled square, which a launcher may cut round).

    res/make_icon.py OUTPUT.ico
    res/make_icon.py --png SIZE OUTPUT.png [--maskable]
"""

import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 48, 64, 256)
# From this size up an image is stored as PNG: Windows reads the largest one so, and it is
# smaller.
PNG_FROM = 256
# Samples per pixel along each axis: smooth edges at every size, in a few seconds at 256 px.
SAMPLES = {256: 2, 512: 2}
DEFAULT_SAMPLES = 4

# The view: turned about two axes so that the top and two sides show, from a camera close
# enough for the near edges to look longer than the far ones.
TURN_Y = math.radians(32)
TURN_X = math.radians(22)
CAMERA_DISTANCE = 5.0
# The share of the icon's width left free on each side.
MARGIN = 0.06
# A maskable icon keeps what matters inside the middle 80% circle: the cube's square fits in it.
MASKABLE_MARGIN = 0.22
MASKABLE_BACKGROUND = (0xEE, 0xF3, 0xFB)

# Colours as (red, green, blue): three blues for the faces that show, lit from above left.
EDGE = (0x12, 0x24, 0x4A)
FACE_TOP = (0xC8, 0xDC, 0xFA)
FACE_LEFT = (0x6E, 0x9C, 0xE6)
FACE_RIGHT = (0x3C, 0x6C, 0xC0)
# Edge width in pixels at 16 px and at 256 px; between them it grows with the size.
EDGE_SMALL = 1.1
EDGE_LARGE = 9.0


def cube():
    """The 8 corners of a cube two units wide, centred on the origin, and its 6 faces, each as
    its 4 corners in order around it."""
    corners = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = []
    for axis in range(3):
        for side in (-1, 1):
            on = [i for i, c in enumerate(corners) if c[axis] == side]
            # Around the face: sort by angle about its centre in the other two axes.
            a, b = [k for k in range(3) if k != axis]
            on.sort(key=lambda i: math.atan2(corners[i][b], corners[i][a]))
            faces.append((axis, side, on))
    return corners, faces


def turn(point):
    x, y, z = point
    cos_y, sin_y = math.cos(TURN_Y), math.sin(TURN_Y)
    x, z = x * cos_y + z * sin_y, z * cos_y - x * sin_y
    cos_x, sin_x = math.cos(TURN_X), math.sin(TURN_X)
    y, z = y * cos_x - z * sin_x, z * cos_x + y * sin_x
    return x, y, z


def project(corners, size, margin=MARGIN):
    """The corners turned, before the camera, on the pixel grid of an icon size pixels wide."""
    turned = [turn(c) for c in corners]
    placed = [(x / (CAMERA_DISTANCE - z), y / (CAMERA_DISTANCE - z)) for x, y, z in turned]
    xs = [p[0] for p in placed]
    ys = [p[1] for p in placed]
    span = max(max(xs) - min(xs), max(ys) - min(ys))
    scale = size * (1 - 2 * margin) / span
    mid_x = (max(xs) + min(xs)) / 2
    mid_y = (max(ys) + min(ys)) / 2
    # Pixel rows run downwards, the solid's y upwards.
    return [(size / 2 + (x - mid_x) * scale, size / 2 - (y - mid_y) * scale) for x, y in placed], turned


def visible_faces(corners, faces, turned):
    """The faces that face the camera, each with its colour and its projected corners."""
    colours = {(1, 1): FACE_TOP}
    shown = []
    for axis, side, on in faces:
        centre = [sum(turned[i][k] for i in on) / 4 for k in range(3)]
        normal = turn(tuple(side if k == axis else 0 for k in range(3)))
        # The camera looks from +z towards the solid.
        to_camera = (-centre[0], -centre[1], CAMERA_DISTANCE - centre[2])
        if sum(n * t for n, t in zip(normal, to_camera)) <= 0:
            continue
        if (axis, side) in colours:
            colour = colours[(axis, side)]
        else:
            # Of the two sides that show, the one turned to the left is lit.
            colour = FACE_LEFT if normal[0] < 0 else FACE_RIGHT
        shown.append((colour, on))
    return shown


def inside(polygon, x, y):
    """Whether (x, y) lies in the convex polygon, its corners in either order around it."""
    sign = 0
    n = len(polygon)
    for i in range(n):
        (x0, y0), (x1, y1) = polygon[i], polygon[(i + 1) % n]
        cross = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
        if cross != 0:
            if sign == 0:
                sign = 1 if cross > 0 else -1
            elif (cross > 0) != (sign > 0):
                return False
    return True


def near_segment(a, b, x, y, reach):
    (x0, y0), (x1, y1) = a, b
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    px, py = x0 + t * dx - x, y0 + t * dy - y
    return px * px + py * py <= reach * reach


def draw(size, margin=MARGIN):
    """The picture as rows of (red, green, blue, alpha), top row first."""
    corners, faces = cube()
    points, turned = project(corners, size, margin)
    shown = visible_faces(corners, faces, turned)
    polygons = [(colour, [points[i] for i in on]) for colour, on in shown]
    edges = set()
    for _, on in shown:
        for i in range(4):
            edges.add(tuple(sorted((on[i], on[(i + 1) % 4]))))
    segments = [(points[i], points[j]) for i, j in edges]
    share = (math.log(size) - math.log(16)) / (math.log(256) - math.log(16))
    reach = (EDGE_SMALL + (EDGE_LARGE - EDGE_SMALL) * share) / 2
    n = SAMPLES.get(size, DEFAULT_SAMPLES)
    rows = []
    for row in range(size):
        pixels = []
        for col in range(size):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    x = col + (sx + 0.5) / n
                    y = row + (sy + 0.5) / n
                    colour = None
                    if any(near_segment(p, q, x, y, reach) for p, q in segments):
                        colour = EDGE
                    else:
                        for face_colour, polygon in polygons:
                            if inside(polygon, x, y):
                                colour = face_colour
                                break
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            samples = n * n
            if a == 0:
                pixels.append((0, 0, 0, 0))
            else:
                # Colour averaged over the covered samples only, coverage as alpha.
                pixels.append((round(r / a), round(g / a), round(b / a), round(255 * a / samples)))
        rows.append(pixels)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon image: BITMAPINFOHEADER, the colour rows (blue, green, red, alpha) and the
    transparency mask, both bottom row first, the mask's rows padded to 4 bytes."""
    size = len(rows)
    colour = b"".join(b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in row)
                      for row in reversed(rows))
    mask_row = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = 0
        for p in row:
            bits = (bits << 1) | (p[3] == 0)
        bits <<= mask_row * 8 - size
        mask += bits.to_bytes(mask_row, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def ico(images):
    """The .ico file: directory, one entry per image, then the images."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        # A width or height of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def over(background, rows):
    """The picture laid on an opaque background colour."""
    return [[tuple(round(c * p[3] / 255 + b * (255 - p[3]) / 255) for c, b in zip(p[:3], background))
             + (255,) for p in row] for row in rows]


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--png":
        size = int(sys.argv[2])
        maskable = sys.argv[4:] == ["--maskable"]
        if not maskable and sys.argv[4:]:
            sys.exit("usage: make_icon.py --png SIZE OUTPUT.png [--maskable]")
        rows = draw(size, MASKABLE_MARGIN) if maskable else draw(size)
        with open(sys.argv[3], "wb") as out:
            out.write(png(over(MASKABLE_BACKGROUND, rows) if maskable else rows))
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico\n       make_icon.py --png SIZE OUTPUT.png [--maskable]")
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(rows) if size >= PNG_FROM else dib(rows)))
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()

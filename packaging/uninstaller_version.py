#!/usr/bin/env python3
"""Gives figmerg's uninstaller a version record of its own. makensis builds the uninstaller from
the installer's own stub, version record included, and runs this on it before packing it (the
installer script's !uninstfinalize): the strings named on the command line are replaced in the
record's string table, everything else is kept.

    uninstaller_version.py UNINSTALLER.exe KEY=VALUE...

The record is rewritten in place, so it may not grow: the installer's record carries a long
OriginalFilename that the uninstaller's short one makes room for.

The uninstaller checks itself when it starts, with a CRC-32 of every byte from the 512th up to the
sum itself, the stub and its record included, so the sum is made again. The old sum is checked
first: a file laid out otherwise than that is refused, never patched.
"""

import struct
import sys
import zlib

RT_VERSION = 16
DATA_DIRECTORY_RESOURCE = 2


def sections(pe):
    """The PE file's sections as (virtual address, virtual size, raw offset, raw size), and the
    resource directory's virtual address."""
    header = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[header:header + 4] != b"PE\0\0":
        sys.exit("uninstaller_version: not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", pe, header + 6)
    optional = header + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", pe, directories + 8 * DATA_DIRECTORY_RESOURCE)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        vsize, va, rsize, raw = struct.unpack_from("<IIII", pe, table + 40 * i + 8)
        found.append((va, vsize, raw, rsize))
    return found, resource_rva


def file_offset(secs, rva):
    for va, vsize, raw, rsize in secs:
        if va <= rva < va + max(vsize, rsize):
            return raw + rva - va
    sys.exit("uninstaller_version: address outside every section")


def version_entries(pe, secs, root_rva):
    """Offsets in the file of every data entry (RVA, size) of the RT_VERSION resources."""
    root = file_offset(secs, root_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", pe, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, directory + 16 + 8 * i)
            yield name, target

    found = []
    for name, target in entries(root):
        if name != RT_VERSION or not target & 0x80000000:
            continue
        for _, second in entries(root + (target & 0x7FFFFFFF)):
            for _, leaf in entries(root + (second & 0x7FFFFFFF)):
                found.append(root + leaf)
    return found


def align(n):
    return (n + 3) & ~3


def parse(blob, at):
    """One node of a version record: (key, type, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    pos = align(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = blob[pos:pos + value_bytes]
    pos = align(pos + value_bytes)
    children = []
    while pos < end:
        child, pos = parse(blob, pos)
        children.append(child)
        pos = align(pos)
    return (key, kind, value, children), end


def build(node):
    """A node as bytes: its length counts the padding between its parts, not after its last."""
    key, kind, value, children = node
    body = struct.pack("<HHH", 0, len(value) // 2 if kind == 1 else len(value), kind)
    body += key.encode("utf-16-le") + b"\0\0"
    for part in ([value] if value else []) + [build(c) for c in children]:
        body += b"\0" * (align(len(body)) - len(body)) + part
    return struct.pack("<H", len(body)) + body[2:]


def replace_strings(node, values):
    key, kind, value, children = node
    if kind == 1 and key in values:
        value = (values[key] + "\0").encode("utf-16-le")
    return (key, kind, value, [replace_strings(c, values) for c in children])


# The data that follows the stub starts on a 512-byte boundary with this header: flags, then a
# signature of 0xDEADBEEF and "NullsoftInst", the header's length and the length of all of it,
# the closing CRC-32 included.
SIGNATURE = struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst"
CHECK_FROM = 512


def sum_offset(pe):
    """Where the integrity sum sits: the last four bytes of the data that follows the stub."""
    for at in range(0, len(pe) - 28, 512):
        if pe[at + 4:at + 20] == SIGNATURE:
            length = struct.unpack_from("<I", pe, at + 24)[0]
            if length < 4 or at + length > len(pe):
                break
            return at + length - 4
    sys.exit("uninstaller_version: no installer data after the stub")


def integrity_sum(pe, at):
    return zlib.crc32(bytes(pe[CHECK_FROM:at])) & 0xFFFFFFFF


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: uninstaller_version.py UNINSTALLER.exe KEY=VALUE...")
    path = sys.argv[1]
    values = dict(arg.split("=", 1) for arg in sys.argv[2:])
    with open(path, "rb") as f:
        pe = bytearray(f.read())
    sum_at = sum_offset(pe)
    if struct.unpack_from("<I", pe, sum_at)[0] != integrity_sum(pe, sum_at):
        sys.exit("uninstaller_version: the uninstaller's integrity sum is not where it was expected")
    secs, root_rva = sections(pe)
    entries = version_entries(pe, secs, root_rva)
    if not entries:
        sys.exit("uninstaller_version: no version record")
    for entry in entries:
        rva, size = struct.unpack_from("<II", pe, entry)
        at = file_offset(secs, rva)
        record, _ = parse(bytes(pe[at:at + size]), 0)
        new = build(replace_strings(record, values))
        if len(new) > size:
            sys.exit("uninstaller_version: the new record is %d bytes, the old one %d" %
                     (len(new), size))
        pe[at:at + size] = new + b"\0" * (size - len(new))
        struct.pack_into("<I", pe, entry + 4, len(new))
    struct.pack_into("<I", pe, sum_at, integrity_sum(pe, sum_at))
    with open(path, "wb") as f:
        f.write(pe)


if __name__ == "__main__":
    main()

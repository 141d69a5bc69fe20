#!/usr/bin/env python3
"""Opens figmerg-cli's outputs in real OBJ readers (Blender's two importers, assimp, three.js's
OBJLoader and obj2gltf) and checks that each makes the objects a user expects: one per part group
for the export as it was, one per figure after --all in the readers that gather groups by name,
and with --objects one per figure (and per prop with --human) in all of them: Blender's default
importer makes objects only from object lines, three.js and obj2gltf begin one at every group
line. Every import must hold all the export's faces, and in Blender every object exactly the
vertices its faces use.

    check_imports.py CLI PARTS_LIST EXPORT:FIGURES:PROPS...

PARTS_LIST is the list of human part names (examples/parts-classic.txt). The outputs are written
next to each export.
"""

import collections
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAIL: " + what)
        return ok


def counted(n, noun):
    return "%d %s%s" % (n, noun, "" if n == 1 else "es" if noun.endswith("sh") else "s")


def read_part_names(path):
    names = set()
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            line = line.strip(" \t")
            if line and not line.startswith("#"):
                names.add(line.lower())
    return names


def read_groups(path):
    """The export's group lines in order, each with its faces as lists of vertex numbers."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    groups = collections.OrderedDict()
    vertices = 0
    group = None
    for line in re.split(r"\r\n|\r|\n", text):
        if line.startswith("v "):
            vertices += 1
        elif line.startswith("g "):
            group = line[2:]
            groups.setdefault(group, [])
        elif line.startswith("f "):
            face = []
            for corner in line.split()[1:]:
                number = int(corner.split("/")[0])
                face.append(number if number > 0 else vertices + 1 + number)
            groups[group].append(face)
    return groups


def expected_objects(groups, key):
    """Object name -> (faces, distinct vertices) when the groups are gathered by key."""
    faces = collections.OrderedDict()
    for name, group_faces in groups.items():
        faces.setdefault(key(name), []).extend(group_faces)
    return {name: (len(fs), len({v for f in fs for v in f})) for name, fs in faces.items()}


def triangles_by_line(part_triangles, key):
    """(object name, triangles) for each group line of the export, named by key; part_triangles
    maps each group of the export to its triangles."""
    return sorted((key(name), n) for name, n in part_triangles.items())


def triangles_by_object(part_triangles, key):
    """(object name, triangles) for each object when the groups are gathered by key."""
    triangles = collections.OrderedDict()
    for name, n in part_triangles.items():
        triangles[key(name)] = triangles.get(key(name), 0) + n
    return sorted(triangles.items())


def by_group(name):
    return name


def by_figure(name):
    return "Figure_" + name.split(":", 1)[1] if ":" in name else name


def by_human_figure(human):
    def key(name):
        part = name.split(":", 1)[0]
        return by_figure(name) if ":" in name and part.lower() in human else name
    return key


def run_cli(cli, args, source, target):
    subprocess.run([cli] + args + ["--force", "-o", target, source], check=True,
                   stdout=subprocess.DEVNULL)
    return target


def imported(command, jobs, stderr):
    """Runs a dump script over jobs, (importer, path) pairs, and reads its IMPORTED lines."""
    for importer, path in jobs:
        command += [importer, path]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=stderr, check=False)
    results = {}
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("IMPORTED "):
            result = json.loads(line[len("IMPORTED "):])
            results[(result["importer"], result["path"])] = result["objects"]
    if len(results) != len(jobs):
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-4000:])
        if run.stderr:
            sys.stdout.write(run.stderr.decode("utf-8", "replace")[-4000:])
    return results


def blender_imports(jobs):
    """jobs: (importer, path) pairs, all imported in one Blender session."""
    return imported(["blender", "-b", "--factory-startup", "--python",
                     os.path.join(HERE, "blender_dump.py"), "--"], jobs, subprocess.STDOUT)


def web_imports(jobs):
    """jobs: (reader, path) pairs, all read in one Node run of three.js and obj2gltf."""
    return imported(["node", os.path.join(HERE, "web_dump.mjs")], jobs, subprocess.PIPE)


def assimp_info(path):
    """Meshes, faces and the names of the nodes that hold a mesh, as `assimp info` shows them."""
    run = subprocess.run(["assimp", "info", path], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True)
    text = run.stdout.decode("utf-8", "replace")
    meshes = int(re.search(r"^Meshes:\s+(\d+)", text, re.M).group(1))
    faces = int(re.search(r"^Faces:\s+(\d+)", text, re.M).group(1))
    tree = text.split("Node hierarchy:", 1)[1]
    nodes = re.findall(r"^[├└]╴(.*) \(mesh[^)]*\)$", tree, re.M)
    return meshes, faces, nodes


def check_blender(fail, label, objects, expected, total_faces):
    if objects is None:
        fail.check(False, "%s: Blender did not import it" % label)
        return
    got = {o["name"]: (o["faces"], o["vertices"]) for o in objects}
    fail.check(len(objects) == len(expected),
               "%s: %d objects, expected %d" % (label, len(objects), len(expected)))
    fail.check(sorted(got) == sorted(expected),
               "%s: objects %s, expected %s" % (label, sorted(got)[:8], sorted(expected)[:8]))
    fail.check(sum(o["faces"] for o in objects) == total_faces,
               "%s: %d faces in all, the export has %d"
               % (label, sum(o["faces"] for o in objects), total_faces))
    for o in objects:
        fail.check(o["vertices"] == o["used"],
                   "%s: %s has %d vertices, its faces use %d"
                   % (label, o["name"], o["vertices"], o["used"]))
        if o["name"] in expected:
            fail.check(got[o["name"]] == expected[o["name"]],
                       "%s: %s has (faces, vertices) %s, expected %s"
                       % (label, o["name"], got[o["name"]], expected[o["name"]]))


def check_web(fail, label, objects, expected, triangles, names=True):
    """expected: sorted (name, triangles) pairs, one for each object the reader should make;
    without names, only the triangles of each object are compared (a reader that makes names
    unique renames the objects of one name)."""
    if objects is None:
        fail.check(False, "%s: it did not read the file" % label)
        return
    got = sorted((o["name"], o["faces"]) for o in objects)
    fail.check(len(got) == len(expected),
               "%s: %d objects, expected %d" % (label, len(got), len(expected)))
    if names:
        fail.check(got == expected,
                   "%s: objects (name, triangles) %s, expected %s" % (label, got[:6], expected[:6]))
    else:
        fail.check(sorted(n for _, n in got) == sorted(n for _, n in expected),
                   "%s: triangles of each object differ from %s" % (label, expected[:6]))
    fail.check(sum(n for _, n in got) == triangles,
               "%s: %d triangles in all, expected %d" % (label, sum(n for _, n in got), triangles))


def main():
    cli, parts_list = sys.argv[1], sys.argv[2]
    human = read_part_names(parts_list)
    fail = Failures()
    for spec in sys.argv[3:]:
        export, figures, props = spec.rsplit(":", 2)
        figures, props = int(figures), int(props)
        name = os.path.basename(export)
        stem = os.path.splitext(export)[0]
        groups = read_groups(export)
        faces = sum(len(fs) for fs in groups.values())
        triangles = sum(len(f) - 2 for fs in groups.values() for f in fs)

        by_all = expected_objects(groups, by_figure)
        by_human = expected_objects(groups, by_human_figure(human))
        # The expectations themselves, against what the scene is known to hold.
        fail.check(len(by_all) == figures + props and all(n.startswith("Figure_") for n in by_all),
                   "%s: %d figures and props expected, the export gives %s"
                   % (name, figures + props, sorted(by_all)))
        fail.check(len(by_human) == figures + props and
                   sum(n.startswith("Figure_") for n in by_human) == figures,
                   "%s: %d figures and %d props expected, the export gives %s"
                   % (name, figures, props, sorted(by_human)))

        outputs = [
            ("as it was", export),
            ("--all", run_cli(cli, ["--all"], export, stem + "-all.obj")),
            ("--all --objects", run_cli(cli, ["--all", "--objects"], export,
                                        stem + "-all-objects.obj")),
            ("--human --objects", run_cli(cli, ["--human", "--objects"], export,
                                          stem + "-human-objects.obj")),
        ]

        def whole_file(path):
            stem_name = os.path.splitext(os.path.basename(path))[0]
            return expected_objects(groups, lambda group: stem_name)

        # What each importer makes of each file: objects from object lines, from groups, or one
        # for the whole file.
        from_objects = {"as it was": None, "--all": None, "--all --objects": by_all,
                        "--human --objects": by_human}
        from_groups = {"as it was": expected_objects(groups, by_group), "--all": by_all,
                       "--all --objects": by_all, "--human --objects": by_human}
        jobs = []
        for what, path in outputs:
            for importer, table in [("default", from_objects), ("legacy", from_objects),
                                    ("legacy-groups", from_groups)]:
                expected = table[what] if table[what] is not None else whole_file(path)
                jobs.append((importer, path, expected, what))
        imported = blender_imports([(importer, path) for importer, path, _, _ in jobs])
        for importer, path, expected, what in jobs:
            label = "%s %s, Blender %s importer" % (name, what, importer)
            check_blender(fail, label, imported.get((importer, path)), expected, faces)
            print("checked: %s: %s" % (label, counted(len(expected), "object")))

        for what, path in outputs:
            expected = from_groups[what]
            label = "%s %s, assimp" % (name, what)
            meshes, assimp_faces, nodes = assimp_info(path)
            fail.check(meshes == len(expected),
                       "%s: %d meshes, expected %d" % (label, meshes, len(expected)))
            fail.check(sorted(nodes) == sorted(expected),
                       "%s: nodes %s, expected %s" % (label, sorted(nodes)[:8], sorted(expected)[:8]))
            fail.check(assimp_faces == triangles,
                       "%s: %d triangles, the export has %d" % (label, assimp_faces, triangles))
            print("checked: %s: %s" % (label, counted(len(expected), "mesh")))

        # three.js and obj2gltf begin an object at every group line and every object line,
        # whatever its name: only --objects, which writes no group line twice in a row, gives
        # one object per figure.
        jobs = [(reader, path, what) for what, path in outputs for reader in ("three", "obj2gltf")]
        read = web_imports([(reader, path) for reader, path, _ in jobs])
        for reader in ("three", "obj2gltf"):
            reader_name = "three.js OBJLoader" if reader == "three" else "obj2gltf"
            parts = {group: sum(len(f) - 2 for f in fs) for group, fs in groups.items()}
            if reader == "obj2gltf":
                # obj2gltf flattens each polygon before it cuts it into triangles, and drops
                # what a twisted quad flattens into: its own reading of the export's parts is
                # what the outputs must give.
                as_it_was = read.get((reader, export)) or []
                read_parts = {o["name"]: o["faces"] for o in as_it_was}
                fail.check(sorted(read_parts) == sorted(parts),
                           "%s as it was, %s: objects %s, expected the export's groups %s"
                           % (name, reader_name, sorted(read_parts)[:6], sorted(parts)[:6]))
                if sorted(read_parts) == sorted(parts):
                    parts = read_parts
                print("%s as it was, %s: %d of the export's %d triangles kept"
                      % (name, reader_name, sum(parts.values()), triangles))
            web_expected = {
                "as it was": triangles_by_line(parts, by_group),
                "--all": triangles_by_line(parts, by_figure),
                "--all --objects": triangles_by_object(parts, by_figure),
                "--human --objects": triangles_by_object(parts, by_human_figure(human)),
            }
            for what, path in outputs:
                label = "%s %s, %s" % (name, what, reader_name)
                expected = web_expected[what]
                # obj2gltf makes node names unique: the figures' nodes after --all are
                # Figure_1, Figure_1_1, ...
                names = reader == "three" or what != "--all"
                check_web(fail, label, read.get((reader, path)), expected,
                          sum(parts.values()), names)
                print("checked: %s: %s" % (label, counted(len(expected), "object")))
    print("importer checks: %d failed" % fail.count)
    return 1 if fail.count else 0


if __name__ == "__main__":
    sys.exit(main())

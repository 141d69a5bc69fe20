#!/usr/bin/env python3
"""Opens figmerg-cli's outputs in real importers (Blender's two OBJ importers, assimp) and checks
that each makes the objects a user expects: one per part group for the export as it was, one per
figure after --all, and with --objects one per figure (and per prop with --human) in Blender's
default importer, which makes objects only from object lines. Every import must hold all the
export's faces, and every object exactly the vertices its faces use.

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


def blender_imports(jobs):
    """jobs: (importer, path) pairs, all imported in one Blender session."""
    command = ["blender", "-b", "--factory-startup", "--python",
               os.path.join(HERE, "blender_dump.py"), "--"]
    for importer, path in jobs:
        command += [importer, path]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    results = {}
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("IMPORTED "):
            result = json.loads(line[len("IMPORTED "):])
            results[(result["importer"], result["path"])] = result["objects"]
    if len(results) != len(jobs):
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-4000:])
    return results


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
    print("importer checks: %d failed" % fail.count)
    return 1 if fail.count else 0


if __name__ == "__main__":
    sys.exit(main())

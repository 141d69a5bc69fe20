# Runs inside Blender: imports each OBJ file named on the command line after "--" with the
# importer asked for, and prints one JSON line per import with every object's name, vertex count,
# face count and the count of distinct vertices its faces use.
#   blender -b --factory-startup --python blender_dump.py -- legacy-groups a.obj default b.obj
import json
import sys

import bpy

IMPORTERS = {
    # The legacy importer, told to make an object of each group.
    "legacy-groups": lambda path: bpy.ops.import_scene.obj(
        filepath=path, use_split_objects=False, use_split_groups=True),
    # The legacy importer with its defaults: objects from object lines, groups ignored.
    "legacy": lambda path: bpy.ops.import_scene.obj(filepath=path),
    # The default importer with its defaults: objects from object lines only.
    "default": lambda path: bpy.ops.wm.obj_import(filepath=path),
}

args = sys.argv[sys.argv.index("--") + 1:]
for importer, path in zip(args[0::2], args[1::2]):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    IMPORTERS[importer](path)
    objects = []
    for obj in bpy.data.objects:
        mesh = obj.data
        used = {v for polygon in mesh.polygons for v in polygon.vertices}
        objects.append({"name": obj.name, "vertices": len(mesh.vertices),
                        "faces": len(mesh.polygons), "used": len(used)})
    print("IMPORTED " + json.dumps({"importer": importer, "path": path, "objects": objects}))
    sys.stdout.flush()

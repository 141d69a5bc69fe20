#!/usr/bin/env bash
# figmerg-cli's outputs opened in real OBJ readers: Blender 3.4 headless (both importers), assimp,
# and with Node three.js's OBJLoader and obj2gltf, on the shipped sample and on a generated scene
# of 5 figures and 2 props. The Node packages are installed from the lock file when missing.
#   tests/importers/test_importers.sh [path/to/figmerg-cli]   (default build/figmerg-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=$(realpath "${1:-$root/build/figmerg-cli}")

[[ -x $cli ]] || { echo "test_importers: $cli is missing: build it first" >&2; exit 1; }
for tool in blender assimp python3 node npm; do
  command -v "$tool" >/dev/null || { echo "test_importers: $tool is missing" >&2; exit 1; }
done

# npm ci keeps a copy of the lock file it installed from in node_modules: an older one, or none,
# means the packages are missing or not those of the lock file.
web=$root/tests/importers
if [[ ! $web/node_modules/.package-lock.json -nt $web/package-lock.json ]]; then
  echo "test_importers: installing three.js and obj2gltf (npm ci)"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error) ||
    { echo "test_importers: npm ci failed in $web" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/two_figures.obj" "$work/"
"$root/bench/gen_export.py" --figures 5 --props 2 --verts 12 --seed 5 -o "$work/scene.obj"

python3 "$root/tests/importers/check_imports.py" "$cli" "$root/examples/parts-classic.txt" \
  "$work/two_figures.obj:2:1" "$work/scene.obj:5:2"

#!/usr/bin/env bash
# figmerg-cli's outputs opened in real importers: Blender 3.4 headless (both OBJ importers) and
# assimp, on the shipped sample and on a generated scene of 5 figures and 2 props.
#   tests/importers/test_importers.sh [path/to/figmerg-cli]   (default build/figmerg-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=$(realpath "${1:-$root/build/figmerg-cli}")

[[ -x $cli ]] || { echo "test_importers: $cli is missing: build it first" >&2; exit 1; }
for tool in blender assimp python3; do
  command -v "$tool" >/dev/null || { echo "test_importers: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/two_figures.obj" "$work/"
"$root/bench/gen_export.py" --figures 5 --props 2 --verts 12 --seed 5 -o "$work/scene.obj"

python3 "$root/tests/importers/check_imports.py" "$cli" "$root/examples/parts-classic.txt" \
  "$work/two_figures.obj:2:1" "$work/scene.obj:5:2"

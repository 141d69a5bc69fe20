#!/usr/bin/env bash
# Builds the web page into build-web/site/ (index.html at its root): figmerg's core compiled to
# WebAssembly by CMake with Debian's emscripten (cmake/web_module.cmake), the worker that runs
# it, the shared messages, and the page's scripts bundled with three.js from web/node_modules.
# Any static server serves the folder as it is.
#   scripts/build-web.sh            the site
#   scripts/build-web.sh --tests    the site, and the core's unit tests for Node (core_tests.js)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out=$root/build-web
site=$out/site
cmake_out=$out/cmake
# Debian's emcc runs on Node and finds its acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v emcmake >/dev/null || { echo "build-web: emcmake is missing (apt-get install emscripten)" >&2; exit 1; }
[[ -x web/node_modules/.bin/esbuild ]] ||
  { echo "build-web: web/node_modules is missing (cd web && npm ci)" >&2; exit 1; }

targets=(figmerg-core figmerg_messages_js figmerg_version)
[[ ${1:-} == --tests ]] && targets+=(core_tests)
# The preset "web" (CMakePresets.json); emcmake names emscripten's toolchain.
emcmake cmake --preset web -B "$cmake_out" >/dev/null
cmake --build "$cmake_out" --target "${targets[@]}" -j2

# Afresh, so that a file a build no longer makes is not served, nor kept by the service worker.
rm -rf "$site"
mkdir -p "$site"
cp "$cmake_out"/figmerg-core.js "$cmake_out"/figmerg-core.wasm "$cmake_out"/messages.js "$site/"
cp web/style.css web/worker.js web/file_chunks.js web/output_sink.js web/listing.js web/manifest.webmanifest \
  "$site/"
# The installed app's icons and the favicon, drawn from the program's icon; drawing takes a while,
# so they are drawn again only when res/make_icon.py changes.
icons=$out/icons
mkdir -p "$icons"
for icon in icon-32:32 icon-192:192 icon-512:512 icon-maskable-512:512:--maskable; do
  IFS=: read -r name size maskable <<<"$icon"
  if [[ ! $icons/$name.png -nt res/make_icon.py ]]; then
    python3 res/make_icon.py --png "$size" "$icons/$name.png.new" $maskable
    mv "$icons/$name.png.new" "$icons/$name.png"
  fi
  cp "$icons/$name.png" "$site/"
done
# The page says the version the build's programs say (cmake/write_version.cmake).
version=$(cat "$cmake_out/generated/version.txt")
sed "s|@VERSION@|$version|" web/index.html >"$site/index.html"
# The page loads messages.js beside it, the same file the page's tests read. The 3D view (three.js)
# is a chunk of its own, loaded when a preview is shown, by the preview's worker (a module worker,
# which reads the preview's mesh) or by the page where a worker cannot draw.
rm -rf "$site/chunks"
web/node_modules/.bin/esbuild web/page.js web/preview_worker.js --bundle --splitting --format=esm --minify \
  --log-level=warning --legal-comments=eof --external:./messages.js --outdir="$site" \
  --entry-names='[name]' --chunk-names='chunks/[name]-[hash]'
# Last, the service worker, which lists every file above.
node web/make_sw.mjs web/sw.js "$site"
if [[ ${1:-} == --tests ]]; then
  cp "$cmake_out"/core_tests.js "$cmake_out"/core_tests.wasm "$out/"
fi
echo "build-web: $site/index.html"

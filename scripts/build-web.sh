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

targets=(figmerg-core figmerg_messages_js)
[[ ${1:-} == --tests ]] && targets+=(core_tests)
emcmake cmake -S . -B "$cmake_out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$cmake_out" --target "${targets[@]}" -j2

mkdir -p "$site"
cp "$cmake_out"/figmerg-core.js "$cmake_out"/figmerg-core.wasm "$cmake_out"/messages.js "$site/"
cp web/index.html web/style.css web/worker.js "$site/"
# The page loads messages.js beside it, the same file the page's tests read.
web/node_modules/.bin/esbuild web/page.js --bundle --format=esm --minify --log-level=warning \
  --legal-comments=eof --external:./messages.js --outfile="$site/page.js"
if [[ ${1:-} == --tests ]]; then
  cp "$cmake_out"/core_tests.js "$cmake_out"/core_tests.wasm "$out/"
fi
echo "build-web: $site/index.html"

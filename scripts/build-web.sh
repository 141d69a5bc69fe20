#!/usr/bin/env bash
# Builds the web page into build-web/site/ (index.html at its root): figmerg's core compiled to
# WebAssembly with Debian's emscripten, the worker that runs it, and the page's scripts bundled
# with three.js from web/node_modules. Any static server serves the folder as it is.
#   scripts/build-web.sh            the site
#   scripts/build-web.sh --tests    the site, and the core's unit tests compiled for Node
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out=$root/build-web
site=$out/site
# Debian's emcc runs on Node and finds its acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v em++ >/dev/null || { echo "build-web: em++ is missing (apt-get install emscripten)" >&2; exit 1; }
[[ -x web/node_modules/.bin/esbuild ]] ||
  { echo "build-web: web/node_modules is missing (cd web && npm ci)" >&2; exit 1; }

version=$(sed -n 's/^project(figmerg VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The core as every other build has it, with the POSIX file half over the module's file systems,
# and figmerg-cli's part list loading and listing, so the page says what the tool says.
core=(
  src/consolidate/consolidate.cpp src/consolidate/figure_set.cpp
  src/consolidate/held_text.cpp src/consolidate/human_parts.cpp src/consolidate/file_stream.cpp
  src/consolidate/job.cpp src/consolidate/listing.cpp src/consolidate/output_name.cpp src/consolidate/part_list_file.cpp src/consolidate/scan.cpp
  src/platform/console_posix.cpp src/platform/file_io_posix.cpp src/platform/path_chars.cpp
  src/platform/path_chars_posix.cpp src/platform/safe_output_posix.cpp
  src/platform/kept_attributes_posix.cpp
  src/cli/list_groups.cpp src/cli/note_end_mark.cpp src/cli/options.cpp src/cli/report.cpp
)
# WebAssembly SIMD carries the scan's SSE2 loop; the README gives the figures that chose it.
flags=(-std=c++17 -O3 -Wall -Wextra -Werror -msimd128 -msse2 -Isrc "-DFIGMERG_VERSION=\"$version\"")

mkdir -p "$site"
em++ "${flags[@]}" "${core[@]}" src/web/figmerg_web.cpp -o "$site/figmerg-core.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createFigmergCore -sENVIRONMENT=worker,node \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sDYNAMIC_EXECUTION=0 -sFORCE_FILESYSTEM=1 \
  -lworkerfs.js -sEXPORTED_RUNTIME_METHODS=ccall,FS --pre-js web/core_glue.js

cp web/index.html web/style.css web/worker.js "$site/"
web/node_modules/.bin/esbuild web/page.js --bundle --format=esm --minify --log-level=warning \
  --legal-comments=eof --outfile="$site/page.js"

if [[ ${1:-} == --tests ]]; then
  # The filter's table of cases and the differential test, with GoogleTest from its Debian
  # sources, run by Node on the real file system.
  gtest=/usr/src/googletest/googletest
  gtest_flags=(-I"$gtest/include" -DGTEST_HAS_PTHREAD=0)
  for part in gtest-all gtest_main; do
    [[ -f $out/$part.o ]] ||
      em++ -std=c++17 -O2 -w "${gtest_flags[@]}" -I"$gtest" -c "$gtest/src/$part.cc" -o "$out/$part.o"
  done
  # As the native tests, with the file layer's fault switch.
  em++ "${flags[@]}" "${gtest_flags[@]}" -Itests "-DFIGMERG_SOURCE_DIR=\"$root\"" \
    -DFIGMERG_FILE_FAULTS src/platform/file_faults.cpp \
    "$out/gtest-all.o" "$out/gtest_main.o" "${core[@]}" tests/alloc_faults.cpp \
    tests/filter_harness.cpp tests/reference_filter.cpp tests/filter_test.cpp \
    tests/differential_test.cpp -o "$out/core_tests.js" \
    -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sEXIT_RUNTIME=1 \
    -sWASM_ASYNC_COMPILATION=0
fi
echo "build-web: $site/index.html"

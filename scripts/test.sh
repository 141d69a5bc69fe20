#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its tests, the same for 32-bit
# Linux, its outputs opened in every OBJ reader (Blender, assimp, three.js, obj2gltf), the web page
# (its WebAssembly core under Node, the page in Chromium), the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, a minute of fuzzing, both Windows builds, the Windows program's
# tests under Wine, and the release packages. Installs what is missing first.
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
jobs=$(nproc)
passed=0
failed=0
failures=()
skipped=()

stage() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name FAILED"
  fi
}

# Every build treats a warning as an error: the code is kept free of them on g++, clang and mingw.
# The tests are asked for, so that a missing GoogleTest fails the configure instead of leaving
# them out.
strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DFIGMERG_TESTS=ON)

format() {
  clang-format --dry-run --Werror src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h tests/wine/*.cpp \
    tests/release/*.cpp bench/*.cpp
}

native() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${strict[@]}" >/dev/null &&
    cmake --build build -j"$jobs" &&
    ctest --test-dir build --output-on-failure -j"$jobs"
}

# The same build and tests for 32-bit x86 Linux (g++ -m32), so that the 32-bit code runs on every
# machine: natively where the kernel runs 32-bit programs, under qemu-i386 where it runs none.
# Each scan loop's runs are counted: the processor's SSE2 loop must run, not be skipped.
linux32() {
  cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake \
    -DCMAKE_BUILD_TYPE=Release "${strict[@]}" >/dev/null &&
    cmake --build build-i686 -j"$jobs" || return 1
  local emulator out rc
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build-i686/CMakeCache.txt)
  echo "32-bit programs run ${emulator:+under }${emulator:-natively}"
  out=$(mktemp)
  ctest --test-dir build-i686 --output-on-failure -j"$jobs" --timeout 600 | tee "$out"
  rc=${PIPESTATUS[0]}
  if grep -qw sse2 /proc/cpuinfo && grep -E ' scan_sse2\..*Skipped' "$out"; then
    echo "the SSE2 loop was skipped on a processor that has it"
    rc=1
  fi
  rm -f "$out"
  return "$rc"
}

sanitized() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DFIGMERG_SANITIZE=ON "${strict[@]}" >/dev/null &&
    cmake --build build-asan -j"$jobs" &&
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
}

fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFIGMERG_SANITIZE=ON -DFIGMERG_FUZZ=ON "${strict[@]}" >/dev/null &&
    cmake --build build-fuzz -j"$jobs" --target fuzz_consolidate || return 1
  local corpus
  corpus=$(mktemp -d)
  cp tests/fuzz_corpus/* "$corpus"/
  ./build-fuzz/tests/fuzz_consolidate -max_total_time="$FUZZ_SECONDS" -max_len=4096 \
    -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(stat::number_of_executed_units|Done|==|SUMMARY)'
  local rc=${PIPESTATUS[0]}
  rm -rf "$corpus"
  return "$rc"
}

windows() {
  local bits=$1 arch=$2
  cmake -S . -B "build-win$bits" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release "${strict[@]}" >/dev/null &&
    cmake --build "build-win$bits" -j"$jobs" &&
    test -f "build-win$bits/figmerg.exe"
}

# The README's from-source path on a machine without GoogleTest, and cmake --install.
from_source() {
  bash tests/from_source/test_from_source.sh
}

# figmerg-cli's outputs in every OBJ reader, on the native build.
importers() {
  bash tests/importers/test_importers.sh build/figmerg-cli
}

# The web page: the core compiled to WebAssembly runs the filter's cases and the differential
# test under Node, then the page is worked in headless Chromium and what it saves is compared with
# figmerg-cli's output; the page as an installed app (offline, its file handler, its layouts,
# axe-core) and its Lighthouse scores, printed.
web() {
  ./scripts/build-web.sh --tests &&
    node build-web/core_tests.js &&
    FIGMERG_CLI=build/figmerg-cli node --test tests/web/core_test.mjs tests/web/preview_mesh_test.mjs \
      tests/web/page_test.mjs \
      tests/web/save_test.mjs tests/web/app_test.mjs
}

# The counts of each architecture's Wine run, and each failed check with the program and script
# it failed in, for the summary.
wine_counts=()
wine_failures=()

# wine_tests ARCH: every Wine test script against the programs of build-ARCH (win64 or win32),
# each script in a fresh prefix of that architecture.
wine_tests() {
  local arch=$1 rc=0 script out status p f line passed=0 failed=0
  local what="${arch#win}-bit programs (build-$arch)"
  out=$(mktemp)
  for script in tests/wine/test_*.sh; do
    [ -f "$script" ] || continue
    echo "--- $script ($arch)"
    WINE_ARCH=$arch FIGMERG_WIN_BUILD=build-$arch bash "$script" 2>&1 | tee "$out"
    status=${PIPESTATUS[0]}
    while read -r p f; do
      passed=$((passed + p))
      failed=$((failed + f))
    done < <(sed -nE 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$out")
    while IFS= read -r line; do
      wine_failures+=("$what, $script: $line")
    done < <(grep -E '^FAIL(ED)? ' "$out")
    if [ "$status" -ne 0 ]; then
      rc=1
      grep -qE '^FAIL(ED)? ' "$out" || wine_failures+=("$what, $script: ended with exit code $status")
    fi
  done
  rm -f "$out"
  wine_counts+=("$what under Wine: $passed checks passed, $failed failed")
  echo "${wine_counts[-1]}"
  return "$rc"
}

# The 32-bit programs run only where the kernel runs 32-bit code; elsewhere their stage is skipped,
# and the summary says so and why.
stage_32bit() {
  local name=$1 reason
  if ! reason=$(bash tests/wine/runs_32bit_code.sh); then
    echo "=== $name SKIPPED: $reason"
    skipped+=("$name: $reason")
    return
  fi
  stage "$@"
}

./scripts/install-deps.sh || exit 1
stage "source format" format
stage "native build and tests" native
stage "32-bit x86 Linux build and tests" linux32
stage "from source without GoogleTest" from_source
stage "outputs in all OBJ readers (Blender, assimp, three.js, obj2gltf)" importers
stage "web page in headless Chromium" web
stage "sanitized build and tests" sanitized
stage "fuzzing for ${FUZZ_SECONDS}s" fuzz
stage "64-bit Windows build" windows 64 x86_64
stage "32-bit Windows build" windows 32 i686
stage "64-bit Windows program under Wine" wine_tests win64
stage_32bit "32-bit Windows program under Wine" wine_tests win32
stage "release packages" bash tests/release/test_release.sh

echo
[ ${#wine_counts[@]} -gt 0 ] && printf '%s\n' "${wine_counts[@]}"
[ ${#wine_failures[@]} -gt 0 ] && printf 'failed check: %s\n' "${wine_failures[@]}"
[ ${#skipped[@]} -gt 0 ] && printf 'skipped: %s\n' "${skipped[@]}"
[ ${#failures[@]} -gt 0 ] && printf 'failed: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed${skipped:+, ${#skipped[@]} skipped}"
[ "$failed" -eq 0 ]

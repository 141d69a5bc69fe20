#!/usr/bin/env bash
# The from-source path as a user without GoogleTest meets it, on a copy of the sources without
# git (as a source archive is): CMake says the tests are left out, figmerg-cli builds, and
# `cmake --install` lays it out under a prefix, where it says the project's version and writes
# what the native build writes. Then what CMake says when the tests are asked for or turned off.
# Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
# Knobs: FIGMERG_CLI (default build/figmerg-cli), the native tool the output is compared with.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
source "$ROOT/tests/wine/checks.sh"

CLI=${FIGMERG_CLI:-$ROOT/build/figmerg-cli}
SAMPLE=$ROOT/examples/two_figures.obj
WORK=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-source.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
SRC=$WORK/figmerg
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

yes_no() { "$@" && echo yes || echo no; }
tree_of() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | paste -sd' '); }

# The sources as an archive holds them: no .git, no build folders, no releases.
mkdir -p "$SRC"
tar -C "$ROOT" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./bench/data \
  --exclude=./tests/wine/out -cf - . | tar -C "$SRC" -xf -
VERSION=$(sed -nE 's/^project\(figmerg VERSION ([0-9.]+) .*/\1/p' "$SRC/CMakeLists.txt")

test_without_googletest() {
  local build=$WORK/build prefix=$WORK/prefix
  cmake -S "$SRC" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$WORK/configure.log" 2>&1
  check "without GoogleTest: configure succeeds" 0 "$?"
  check "without GoogleTest: CMake says the tests are left out and why" yes \
    "$(yes_no grep -q 'figmerg: building the programs only: GoogleTest was not found' "$WORK/configure.log")"
  cmake --build "$build" -j"$jobs" >"$WORK/build.log" 2>&1
  check "without GoogleTest: the build succeeds" 0 "$?"
  [[ $FAILED == 0 ]] || sed 's/^/  /' "$WORK/configure.log" "$WORK/build.log" | tail -n 30
  check "without GoogleTest: no test program is built" absent \
    "$([[ -e $build/tests ]] && echo present || echo absent)"
  cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
  check "cmake --install: succeeds" 0 "$?"
  check "cmake --install: the tree" \
    "bin bin/figmerg-cli share share/doc share/doc/figmerg-cli share/doc/figmerg-cli/CHANGELOG.md share/doc/figmerg-cli/LICENSE share/doc/figmerg-cli/README.md share/man share/man/man1 share/man/man1/figmerg-cli.1" \
    "$(tree_of "$prefix")"
  check "without git: figmerg-cli --version is the project's" "figmerg-cli $VERSION" \
    "$("$prefix/bin/figmerg-cli" --version 2>&1)"
  check "without git: the manual page names the project's version" yes \
    "$(yes_no grep -qF "\"figmerg $VERSION\"" "$prefix/share/man/man1/figmerg-cli.1")"
  "$prefix/bin/figmerg-cli" --all -o "$WORK/installed.obj" "$SAMPLE" >/dev/null 2>&1
  check "the installed figmerg-cli runs the sample" 0 "$?"
  if [[ -x $CLI ]]; then
    "$CLI" --all -o "$WORK/native.obj" "$SAMPLE" >/dev/null 2>&1
    check "the installed figmerg-cli writes the native build's bytes" same \
      "$(cmp -s "$WORK/native.obj" "$WORK/installed.obj" && echo same || echo different)"
  fi
}

# Configure only: what CMake says, or refuses, for each setting of FIGMERG_TESTS.
SETTINGS=(
  "tests asked for without GoogleTest|-DFIGMERG_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|1|FIGMERG_TESTS=ON asks for the tests, but GoogleTest was not found"
  "tests turned off|-DFIGMERG_TESTS=OFF|0|figmerg: building the programs only (FIGMERG_TESTS=OFF)"
  "tests asked for|-DFIGMERG_TESTS=ON|0|figmerg: building the programs and the tests"
  "GoogleTest found|-DFIGMERG_TESTS=AUTO|0|figmerg: building the programs and the tests (GoogleTest found)"
)

test_settings() {
  local row what args failed says n=0 rc
  for row in "${SETTINGS[@]}"; do
    IFS='|' read -r what args failed says <<<"$row"
    n=$((n + 1))
    # shellcheck disable=SC2086 # each row's arguments are a list of words
    cmake -S "$SRC" -B "$WORK/configure-$n" $args >"$WORK/configure-$n.log" 2>&1
    rc=$?
    check "$what: configure $([[ $failed == 1 ]] && echo fails || echo succeeds)" "$failed" \
      "$([[ $rc == 0 ]] && echo 0 || echo 1)"
    check "$what: CMake says \"$says\"" yes "$(yes_no grep -qF "$says" "$WORK/configure-$n.log")"
  done
}

test_without_googletest
test_settings
finish

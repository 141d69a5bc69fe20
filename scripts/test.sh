#!/usr/bin/env bash
# Builds figmerg and runs its tests, stage by stage, installing first what the chosen stages need;
# prints each stage's time and, at the end, a table of the stages and a last line
# "N passed, M failed" that counts every check.
#   scripts/test.sh               every stage
#   scripts/test.sh STAGE...      only those (scripts/test.sh --list names them)
#   scripts/test.sh --list        the stages, one a line, with what each does
# The builds are CMake's presets (CMakePresets.json). Knobs: FUZZ_SECONDS (default 60).
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
jobs=$(nproc)

stages=(format native linux32 from-source importers web sanitized fuzz win64-build win32-build
  wine64 wine32 filesystems release)
declare -A about=(
  [format]="the sources against .clang-format, the JavaScript against ESLint and Prettier"
  [native]="the native build and its unit, differential and command-line tests"
  [linux32]="the same for 32-bit x86 Linux (g++ -m32), under qemu-i386 where the kernel runs no 32-bit code"
  [from-source]="the README's build from source without GoogleTest, and cmake --install"
  [importers]="figmerg-cli's outputs opened in Blender, assimp, three.js and obj2gltf"
  [web]="the web page: its WebAssembly core under Node, the page in Chromium, Firefox ESR and WebKitGTK"
  [sanitized]="the native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  [fuzz]="the filter fuzzed for FUZZ_SECONDS seconds (default 60)"
  [win64-build]="the 64-bit Windows programs, cross-compiled with mingw-w64"
  [win32-build]="the 32-bit Windows programs, cross-compiled with mingw-w64"
  [wine64]="the 64-bit Windows programs under Wine"
  [wine32]="the 32-bit Windows programs under 32-bit Wine, under qemu-i386 where the kernel runs no 32-bit code"
  [filesystems]="figmerg-cli on the filesystems of USB sticks (FAT, exFAT) mounted through FUSE"
  [release]="the release packages built, installed, upgraded and removed (installers under Wine)"
)
# Each stage's deadline in minutes: a stage that hangs is ended, and fails, instead of holding up
# the rest. Generous: a machine busy with other work takes twice the usual time.
declare -A limit=(
  [format]=10 [native]=30 [linux32]=45 [from-source]=30 [importers]=30 [web]=45 [sanitized]=45
  [fuzz]=15 [win64-build]=30 [win32-build]=30 [wine64]=45 [wine32]=60 [filesystems]=30
  [release]=75
)

# ---- the stages ------------------------------------------------------------------------------

# build PRESET: configures the preset's folder once, then builds it (a stage that needs another's
# programs builds them itself, which costs nothing when they are up to date).
build() {
  local dir=build-$1
  [[ $1 == native ]] && dir=build
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake --preset "$1" >/dev/null || return 1
  fi
  cmake --build --preset "$1" -j"$jobs"
}

stage_format() {
  local js=(web/*.js web/*.mjs tests/web/*.mjs tests/release/*.mjs tests/importers/*.mjs bench/*.mjs
    bench/*.js)
  clang-format --dry-run --Werror src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h tests/wine/*.cpp \
    tests/release/*.cpp bench/*.cpp || return 1
  npx --prefix web eslint -c web/eslint.config.mjs "${js[@]}" || return 1
  npx --prefix web prettier --config web/.prettierrc --check "${js[@]}"
}

stage_native() {
  cmake --preset native >/dev/null && build native && ctest --preset native -j"$jobs"
}

# Each scan loop's runs are counted: the processor's SSE2 loop must run, not be skipped.
stage_linux32() {
  cmake --preset i686 >/dev/null && build i686 || return 1
  local emulator out rc
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build-i686/CMakeCache.txt)
  echo "32-bit programs run ${emulator:+under }${emulator:-natively}"
  out=$(mktemp)
  ctest --preset i686 -j"$jobs" | tee "$out"
  rc=${PIPESTATUS[0]}
  if grep -qw sse2 /proc/cpuinfo && grep -E ' scan_sse2\..*Skipped' "$out"; then
    echo "the SSE2 loop was skipped on a processor that has it"
    rc=1
  fi
  rm -f "$out"
  return "$rc"
}

stage_from_source() {
  bash tests/from_source/test_from_source.sh
}

stage_importers() {
  build native >/dev/null && bash tests/importers/test_importers.sh build/figmerg-cli
}

# The core's cases and the differential test under Node, then the page worked in headless
# Chromium, and in Firefox ESR and WebKitGTK, its saved files compared with figmerg-cli's.
stage_web() {
  build native >/dev/null || return 1
  ./scripts/build-web.sh --tests &&
    node build-web/core_tests.js &&
    FIGMERG_CLI=build/figmerg-cli node --test tests/web/core_test.mjs tests/web/sink_test.mjs \
      tests/web/preview_mesh_test.mjs tests/web/figure_names_test.mjs tests/web/page_test.mjs \
      tests/web/save_test.mjs tests/web/app_test.mjs tests/web/engines_test.mjs
}

stage_sanitized() {
  cmake --preset asan >/dev/null && build asan && ctest --preset asan -j"$jobs"
}

stage_fuzz() {
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs" --target fuzz_consolidate ||
    return 1
  local corpus
  corpus=$(mktemp -d)
  cp tests/fuzz_corpus/* "$corpus"/
  ./build-fuzz/tests/fuzz_consolidate -max_total_time="$FUZZ_SECONDS" -max_len=4096 \
    -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(stat::number_of_executed_units|Done|==|SUMMARY)'
  local rc=${PIPESTATUS[0]}
  rm -rf "$corpus"
  return "$rc"
}

stage_win64_build() { cmake --preset win64 >/dev/null && build win64 && test -f build-win64/figmerg.exe; }
stage_win32_build() { cmake --preset win32 >/dev/null && build win32 && test -f build-win32/figmerg.exe; }

# wine_scripts ARCH SCRIPT[:FUNCTION,...]...: Wine test scripts against the programs of
# build-ARCH, each in a fresh prefix of that architecture, all of a script's tests or only the
# functions named; every one runs, and any failure fails the stage. The build made the tests' own
# programs too (tests/wine/CMakeLists.txt), which the scripts would otherwise compile again.
wine_scripts() {
  local arch=$1 rc=0 entry script only
  shift
  for entry in "$@"; do
    script=${entry%%:*} only=
    [[ $entry == *:* ]] && only=${entry#*:} && only=${only//,/ }
    echo "--- $script ($arch)${only:+: $only}"
    WINE_ARCH=$arch FIGMERG_WIN_BUILD=build-$arch FIGMERG_ONLY=$only \
      WINE_BIN=$PWD/build-$arch/tests/wine WINE_NO_BUILD=1 bash "$script" || rc=1
  done
  return "$rc"
}

stage_wine64() {
  build native >/dev/null && build win64 >/dev/null || return 1
  wine_scripts win64 tests/wine/test_*.sh
}

# The 32-bit programs are built from the same sources as the 64-bit ones, which wine64 tests in
# full: they get the checks in which the two builds could differ, so that the test command fits in
# its hour: all of figmerg-cli.exe's (bytes, exit codes, signals, file names), every box of
# figmerg.exe, and its run from its start to its report, by its command line and by its menu and
# dialogs. Under emulation they run three to four times slower. FIGMERG_WINE32_ALL=1 runs every
# Wine test for them too (some 20 minutes natively on this project's 2-core machine). The 32-bit
# installer is the release stage's.
kWine32Checks=(tests/wine/test_cli.sh tests/wine/test_boxes.sh
  tests/wine/test_figmerg.sh:test_command_line_run,test_menu_route)

stage_wine32() {
  build native >/dev/null && build win32 >/dev/null || return 1
  local checks=("${kWine32Checks[@]}")
  [[ -n ${FIGMERG_WINE32_ALL:-} ]] && checks=(tests/wine/test_*.sh)
  if bash tests/wine/emulate_i386.sh --native; then
    wine_scripts win32 "${checks[@]}"
    return
  fi
  echo "32-bit programs run $(bash tests/wine/emulate_i386.sh --check)"
  bash tests/wine/emulate_i386.sh bash "$0" --wine-scripts win32 "${checks[@]}"
}

stage_filesystems() {
  build native >/dev/null && bash tests/filesystems/test_filesystems.sh build/figmerg-cli
}

# The 32-bit installer runs where 32-bit programs run, under emulation if need be; where they
# cannot run at all, the test says so and checks the rest.
stage_release() {
  build native >/dev/null || return 1
  if bash tests/wine/emulate_i386.sh --check >/dev/null; then
    bash tests/wine/emulate_i386.sh bash tests/release/test_release.sh
  else
    bash tests/release/test_release.sh
  fi
}

# Why a stage cannot run here, when it cannot.
cannot_run() {
  case $1 in
    wine32)
      local why
      why=$(bash tests/wine/emulate_i386.sh --check) || echo "32-bit programs do not run here: $why"
      ;;
    filesystems)
      [[ -f tests/filesystems/test_filesystems.sh ]] || echo "tests/filesystems/test_filesystems.sh is not there"
      ;;
  esac
}

# ---- running them ----------------------------------------------------------------------------

if [[ ${1:-} == --run-stage ]]; then
  "stage_${2//-/_}"
  exit
elif [[ ${1:-} == --wine-scripts ]]; then
  shift
  wine_scripts "$@"
  exit
fi

usage() {
  echo "usage: scripts/test.sh [--list] [STAGE...]"
  echo "stages: ${stages[*]}"
}

selected=()
for arg in "$@"; do
  case $arg in
    --list)
      for s in "${stages[@]}"; do printf '%-12s %s\n' "$s" "${about[$s]}"; done
      exit 0
      ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *)
      [[ -n ${about[$arg]:-} ]] || { echo "test.sh: no stage $arg" >&2; usage >&2; exit 2; }
      selected+=("$arg")
      ;;
  esac
done
# In the order of the list, whatever the order asked: the later stages use the earlier's builds.
if ((${#selected[@]})); then
  chosen=()
  for s in "${stages[@]}"; do [[ " ${selected[*]} " == *" $s "* ]] && chosen+=("$s"); done
  selected=("${chosen[@]}")
else
  selected=("${stages[@]}")
fi

./scripts/install-deps.sh "${selected[@]}" || exit 1

logs=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-test.XXXXXX")
# The Wine tests make each prefix they start from once in the run, and copy it after.
export WINE_PREFIX_CACHE=$logs/wine-prefixes
running=
# An interrupted run ends the stage under way, with everything it started.
trap '[[ -n $running ]] && kill -TERM "$running" 2>/dev/null; wait; rm -rf "$logs"; exit 130' INT TERM

# counts LOG: "PASSED FAILED SKIPPED" of the checks that a stage's output reports, in the forms
# its tools print them: the test scripts' "N passed, M failed", ctest's summary, GoogleTest's,
# and Node's test runner's.
counts() {
  awk '
    /^[0-9]+ passed, [0-9]+ failed$/ { p += $1; f += $3 }
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "of") t = $(i + 1)
      for (i = 1; i <= NF; i++) if ($i == "failed") n = $(i - 2)
      p += t - n; f += n
    }
    # ctest counts a skipped test among those passed.
    /\(Skipped\)$/ { s++; p-- }
    /^\[  PASSED  \] [0-9]+ tests?/ { p += $4 }
    /^\[  FAILED  \] [0-9]+ tests?,/ { f += $4 }
    /^(# |ℹ )pass [0-9]+$/ { p += $NF }
    /^(# |ℹ )fail [0-9]+$/ { f += $NF }
    /^(# |ℹ )skipped [0-9]+$/ { s += $NF }
    /^skipped: / { s++ }
    END { print p + 0, f + 0, s + 0 }
  ' "$1"
}

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

declare -A result checks_p checks_f checks_s took why
total_p=0
total_f=0
started=$SECONDS
for s in "${selected[@]}"; do
  echo "=== $s: ${about[$s]}"
  reason=$(cannot_run "$s")
  if [[ -n $reason ]]; then
    echo "=== $s skipped: $reason"
    result[$s]=skipped why[$s]=$reason took[$s]=0
    continue
  fi
  t0=$SECONDS
  timeout -k 60 "${limit[$s]}m" bash "$0" --run-stage "$s" </dev/null > >(tee "$logs/$s.log") 2>&1 &
  running=$!
  wait "$running"
  rc=$?
  running=
  # tee's last lines, before the log is read.
  wait
  took[$s]=$((SECONDS - t0))
  read -r p f k < <(counts "$logs/$s.log")
  if ((rc == 124)); then
    echo "=== $s ran past its ${limit[$s]} minutes and was ended"
    why[$s]="ended after ${limit[$s]} minutes"
  fi
  # A stage that fails without a failed check (a build, a script that died) counts as one; one
  # that passes without counting any is one check passed.
  ((rc != 0 && f == 0)) && f=1
  ((rc == 0 && p == 0 && f == 0)) && p=1
  checks_p[$s]=$p checks_f[$s]=$f checks_s[$s]=$k
  total_p=$((total_p + p))
  total_f=$((total_f + f))
  if ((rc == 0)); then result[$s]=passed; else result[$s]=FAILED; fi
  echo "=== $s ${result[$s]} in $(minutes "${took[$s]}")"
done
rm -rf "$logs"

echo
printf '%-12s %-8s %7s %7s %8s %7s\n' stage result passed failed skipped time
for s in "${selected[@]}"; do
  if [[ ${result[$s]} == skipped ]]; then
    printf '%-12s %-8s %7s %7s %8s %7s  %s\n' "$s" skipped - - - - "${why[$s]}"
  else
    printf '%-12s %-8s %7d %7d %8d %7s%s\n' "$s" "${result[$s]}" "${checks_p[$s]}" \
      "${checks_f[$s]}" "${checks_s[$s]}" "$(minutes "${took[$s]}")" "${why[$s]:+  ${why[$s]}}"
  fi
done
printf '%-12s %-8s %7s %7s %8s %7s\n' all "" "" "" "" "$(minutes $((SECONDS - started)))"
echo "$total_p passed, $total_f failed"
((total_f == 0))

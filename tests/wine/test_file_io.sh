#!/usr/bin/env bash
# Runs the Windows file layer's test under Wine, in a Wine prefix of its own that is removed
# afterwards however the script ends. A console program: no display is needed.
#   tests/wine/test_file_io.sh [BUILD_DIR]     (default build-win64; see wine_env.sh)
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/wine_env.sh"
build=$FIGMERG_WIN_BUILD

tests=("$build/tests/wine/file_io_win_test.exe")
[[ -f $build/tests/wine/file_io_win_test_utf8.exe ]] && tests+=("$build/tests/wine/file_io_win_test_utf8.exe")
for t in "${tests[@]}"; do
  [[ -f $t ]] || { echo "test_file_io: $t is missing; build with: cmake --build --preset $WINE_ARCH" >&2; exit 2; }
done

wine_start_console || exit 1

status=0
for t in "${tests[@]}"; do
  echo "== $(basename "$t")"
  # Wine's console adds CR before LF; the test's own lines are plain.
  wine_run "$t" | tr -d '\r' || status=1
done

# Ctrl-C on an output under way, as Wine delivers it to a console program: SIGINT becomes the
# console's Ctrl-C event. The test program holds an output open when started with
# --hold-output; "named" makes it do without the delete disposition, so that only the
# interruption handler can remove its temporary file.
source "$HERE/checks.sh"
hold=$WINEPREFIX/drive_c/hold
mkdir -p "$hold"
for how in unnamed named; do
  rm -f "$hold"/*
  printf old >"$hold/out.obj"
  # A job of its own: a background job of a script would ignore SIGINT.
  set -m
  "$WINE" "${tests[0]}" --hold-output 'C:\hold\out.obj' "$how" >"$WINE_TMP/hold.txt" &
  pid=$!
  set +m
  # Generous: a loaded machine can take long to start a Wine program.
  for ((i = 0; i < 600; i++)); do
    grep -q ready "$WINE_TMP/hold.txt" && break
    sleep 0.1
  done
  check "Ctrl-C, $how: the output was under way" 2 "$(ls "$hold" | wc -l)"
  wine_signal INT "$pid" "$(basename "${tests[0]}")"
  rc=0
  wine_wait "$pid" "$WINE_WAIT" "$(basename "${tests[0]}")" || rc=$?
  # Wine's server closes an ended process's handles, and so removes the file, a moment later.
  for ((i = 0; i < 100; i++)); do
    compgen -G "$hold/~figmerg-*" >/dev/null || break
    sleep 0.1
  done
  # Wine hands on the low byte of Ctrl-C's exit code, 0xC000013A.
  check "Ctrl-C, $how: Ctrl-C's exit code" 58 \
    "$( ((rc == 124)) && echo "none: still running after ${WINE_WAIT}s, killed" || echo "$rc")"
  check "Ctrl-C, $how: nothing left but the old output" "out.obj old" "$(ls "$hold") $(cat "$hold/out.obj")"
done
finish || status=1
exit $status

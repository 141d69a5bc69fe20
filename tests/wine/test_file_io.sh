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
exit $status

# Builds the Windows programs of the Wine tests into $WINE_BIN with the mingw-w64 compiler for
# the architecture under test (WINE_ARCH), each only when one of its sources is newer. Sourced
# by the test scripts after wine_env.sh; a CMake build of tests/wine makes the same programs
# under the same names.

case $WINE_ARCH in
  win32) WINE_TRIPLE=i686-w64-mingw32 ;;
  *) WINE_TRIPLE=x86_64-w64-mingw32 ;;
esac
WINE_CXX=$WINE_TRIPLE-g++
WINE_WINDRES=$WINE_TRIPLE-windres
WINE_SRC=$(cd "$WINE_ENV_DIR/../../src" && pwd)
WINE_CXXFLAGS=(-std=c++17 -Wall -Wextra -Werror -O2 -static "-I$WINE_SRC")

# wine_build OUTPUT.exe SOURCES... [-- LIBS...]; headers and manifests among the sources only
# decide whether the program is out of date.
wine_build() {
  local out=$WINE_BIN/$1 srcs=() libs=() s stale=
  shift
  while (($#)) && [[ $1 != -- ]]; do srcs+=("$1"); shift; done
  (($#)) && shift && libs=("$@")
  [[ -e $out ]] || stale=1
  for s in "${srcs[@]}"; do [[ $s -nt $out ]] && stale=1; done
  [[ -n $stale ]] || return 0
  local objs=() res
  for s in "${srcs[@]}"; do
    if [[ $s == *.h || $s == *.manifest ]]; then
      continue
    elif [[ $s == *.rc ]]; then
      res=$WINE_BIN/$(basename "$s" .rc).res
      (cd "$(dirname "$s")" && "$WINE_WINDRES" "$(basename "$s")" -O coff -o "$res") || return 1
      objs+=("$res")
    else
      objs+=("$s")
    fi
  done
  "$WINE_CXX" "${WINE_CXXFLAGS[@]}" "${objs[@]}" -o "$out" "${libs[@]}"
}

# WINE_NO_BUILD=1 takes the programs in $WINE_BIN as they are (a CMake build made them).
wine_build_all() {
  [[ -n ${WINE_NO_BUILD:-} ]] && return 0
  mkdir -p "$WINE_BIN"
  local t=$WINE_ENV_DIR s=$WINE_SRC
  # GetFileName with what it builds on: the character walk and the proposed output name.
  local gfn=("$t/get_file_name_probe.cpp" "$s/shell/get_file_name.cpp" "$s/shell/get_file_name.h"
    "$s/platform/path_chars.cpp" "$s/platform/path_chars_win.cpp" "$s/platform/path_chars.h"
    "$s/consolidate/output_name.cpp" "$s/consolidate/output_name.h")
  wine_build winctl.exe "$t/winctl.cpp" -- -lshell32 -lgdi32 &&
    wine_build get_file_name_probe.exe "${gfn[@]}" -- -lcomdlg32 -lshell32 &&
    wine_build get_file_name_probe_utf8.exe "${gfn[@]}" "$t/utf8_code_page.rc" \
      "$t/utf8_code_page.manifest" -- -lcomdlg32 -lshell32 &&
    wine_build box_probe.exe "$t/box_probe.cpp" "$s/shell/ui_win.cpp" "$s/shell/DEFINES.h" \
      "$s/platform/ui.h" "$t/box_probe.rc" "$WINE_ENV_DIR/../../res/figmerg.manifest" \
      -- -lgdi32 -luser32 &&
    wine_build code_page_probe.exe "$t/code_page_probe.cpp" -- -lcomdlg32 &&
    wine_build code_page_probe_utf8.exe "$t/code_page_probe.cpp" "$t/utf8_code_page.rc" \
      "$t/utf8_code_page.manifest" -- -lcomdlg32
}

# Builds the Windows programs of the Wine tests, as tests/wine/programs.txt lists them, into
# $WINE_BIN with the mingw-w64 compiler for the architecture under test (WINE_ARCH), each only
# when it is out of date. Sourced by the test scripts after wine_env.sh; a CMake build of
# tests/wine makes the same programs from the same list under the same names.

case $WINE_ARCH in
  win32) WINE_TRIPLE=i686-w64-mingw32 ;;
  *) WINE_TRIPLE=x86_64-w64-mingw32 ;;
esac
WINE_CXX=$WINE_TRIPLE-g++
WINE_WINDRES=$WINE_TRIPLE-windres
WINE_SRC=$(cd "$WINE_ENV_DIR/../../src" && pwd)
WINE_CXXFLAGS=(-std=c++17 -Wall -Wextra -Werror -O2 -static "-I$WINE_SRC")

WINE_PROGRAMS=$WINE_ENV_DIR/programs.txt

# wine_build OUTPUT.exe SOURCES... [-- LIBS...]: builds the program when it is missing, or older
# than one of its sources, the list, or any header or manifest it might include (every one under
# src/ and tests/wine/, so that none can be forgotten).
wine_build() {
  local out=$WINE_BIN/$1 srcs=() libs=() s stale=
  shift
  while (($#)) && [[ $1 != -- ]]; do srcs+=("$1"); shift; done
  (($#)) && shift && libs=("$@")
  [[ -e $out ]] || stale=1
  for s in "${srcs[@]}" "$WINE_PROGRAMS"; do [[ $s -nt $out ]] && stale=1; done
  [[ -n $stale ]] ||
    [[ -n $(find "$WINE_SRC" "$WINE_ENV_DIR" \( -name '*.h' -o -name '*.manifest' \) -newer "$out" -print -quit) ]] ||
    return 0
  local objs=() res
  for s in "${srcs[@]}"; do
    if [[ $s == *.rc ]]; then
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
  local root name libraries sources source l args
  root=$(cd "$WINE_ENV_DIR/../.." && pwd)
  while read -r name libraries sources; do
    [[ -z $name || $name == \#* ]] && continue
    args=()
    for source in $sources; do args+=("$root/$source"); done
    args+=(--)
    for l in ${libraries//,/ }; do args+=("-l$l"); done
    wine_build "$name.exe" "${args[@]}" || return 1
  done <"$WINE_PROGRAMS"
}

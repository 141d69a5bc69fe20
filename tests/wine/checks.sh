# The checks the Wine test scripts share: one line per check, and a closing count that is the
# script's verdict. Sourced; sets PASSED and FAILED.

PASSED=0
FAILED=0

# check NAME WANT GOT
check() {
  local name=$1 want=$2 got=$3
  if [[ $want == "$got" ]]; then
    echo "ok     $name"
    PASSED=$((PASSED + 1))
  else
    echo "FAILED $name: want [$want] got [$got]"
    FAILED=$((FAILED + 1))
  fi
}

# How long a check that waits gives the program to come to the state it wants, in seconds.
CHECK_DEADLINE=${CHECK_DEADLINE:-20}

# wait_until WANT COMMAND [ARGS...]: runs COMMAND until it prints WANT or CHECK_DEADLINE seconds
# have passed; sets GOT to what it printed last, and fails if that is not WANT.
wait_until() {
  local want=$1 end=$((SECONDS + CHECK_DEADLINE))
  shift
  while :; do
    GOT=$("$@" 2>/dev/null)
    [[ $GOT == "$want" ]] && return 0
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# check_until NAME WANT COMMAND [ARGS...]: runs COMMAND until it prints WANT or CHECK_DEADLINE
# seconds have passed, then checks what it printed last. For whatever a window shows, or a file
# holds, just after something happened: on a busy machine the program may not have got there yet.
check_until() {
  local name=$1 want=$2
  shift 2
  wait_until "$want" "$@"
  check "$name" "$want" "$GOT"
}

# Prints the count; succeeds only when something passed and nothing failed.
finish() {
  echo "$PASSED passed, $FAILED failed"
  ((FAILED == 0 && PASSED > 0))
}

# The text of the first control of a `winctl show` listing with this id and class.
control_text() {
  awk -v id="$2" -v cls="$3" '$1 == id && $2 == cls { sub(/^[^"]*"/, ""); sub(/"$/, ""); print; exit }' <<<"$1"
}

# The text of control ID of class CLASS in window HWND, read afresh: control_text of `winctl show`.
shown_text() { control_text "$(winctl show "$1")" "$2" "$3"; }

# shown_unwrapped HWND ID CLASS WANT: WANT when control ID shows it, whole, with line breaks (as
# `winctl show` writes them, \n) added between its characters only, as a box breaks a path too
# wide for the screen; else what the control shows.
shown_unwrapped() {
  local got
  got=$(shown_text "$1" "$2" "$3")
  python3 -c '
import re, sys
want, got = sys.argv[1], sys.argv[2]
pattern = r"(?:\\n)?".join(re.escape(c) for c in want)
print(want if re.fullmatch(pattern, got) else got)' "$4" "$got"
}

# yes when the window lies across the screen's width; else where it lies.
on_screen() {
  local x y w h
  read -r x y w h < <(winctl rect "$1")
  if ((x >= 0 && x + w <= ${WINE_SCREEN%x*})); then echo yes; else echo "no: $x+$w"; fi
}

# A window's caption as the first line of `winctl show` gives it: quoted.
quoted_caption() { winctl show "$1" | head -n 1; }

# cut_caption HWND WANT: WANT, quoted, when the window's caption is WANT, or WANT cut to fit the
# screen: a start of it, "...", and an end of it (a path's name), with something left out
# between; else the caption as quoted_caption gives it.
cut_caption() {
  local got
  got=$(quoted_caption "$1")
  python3 -c '
import sys
want, got = sys.argv[1], sys.argv[2][1:-1]
start, dots, end = got.partition("...")
cut = dots and want.startswith(start) and want.endswith(end) and len(start) + len(end) < len(want)
print("\"%s\"" % want if got == want or cut else sys.argv[2])' "$2" "$got"
}

# Builds the Wine test programs and starts Xvfb and Wine; on failure says which, and counts it.
wine_ready() {
  if ! wine_build_all; then
    echo "FAILED build of the Wine test programs"
    FAILED=$((FAILED + 1))
    return 1
  fi
  if ! wine_start; then
    echo "FAILED start of Xvfb and Wine"
    FAILED=$((FAILED + 1))
    return 1
  fi
}

# ended PID SECONDS: waits up to SECONDS for the process PID to end; fails if it still runs.
ended() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# timed TEST ARGS...: runs one test and says how long it took, so that a slow run shows where.
timed() {
  local t0=$SECONDS rc
  "$@"
  rc=$?
  echo "--- $1 took $((SECONDS - t0)) s"
  return "$rc"
}

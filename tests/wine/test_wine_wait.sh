#!/usr/bin/env bash
# wine_wait and wine_end, the deadlines of the Wine tests' waits, on plain Unix processes (no
# Wine is started): a job that ends gives its exit status; one still running at the deadline is
# killed, with the prefix's processes that run the program named, which a 32-bit program in a
# 64-bit prefix runs as, outside the job's process group; and a job that ignores SIGTERM is
# killed at wine_end's deadline. Prints one line per check and "N passed, N failed".
#   tests/wine/test_wine_wait.sh [BUILD_DIR]     (only for wine_env.sh's architecture)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/wine_env.sh"
source "$HERE/checks.sh"

# wine_pids_of finds a prefix's processes by WINEPREFIX: a name for one that is never made.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-wait.XXXXXX")/prefix
export WINEPREFIX
trap 'rm -rf "$(dirname "$WINEPREFIX")"' EXIT

alive() { kill -0 "$1" 2>/dev/null && echo running || echo gone; }

# CASE|JOB (a shell command)|SECONDS|WANT: the status wine_wait returns.
CASES=(
  "a job that ends|exit 3|10|3"
  "a job that ends with 0|true|10|0"
  "a job past its deadline|sleep 60|1|124"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r case job seconds want <<<"$row"
  bash -c "$job" &
  pid=$!
  wine_wait "$pid" "$seconds" 2>/dev/null
  check "wine_wait, $case: its status" "$want" "$?"
  check "wine_wait, $case: gone afterwards" gone "$(alive "$pid")"
done

# The program a job started outside its process group, as start.exe hands a 32-bit one on.
(exec -a 'C:\tests\held.exe' sleep 60) &
program=$!
sleep 60 &
job=$!
began=$SECONDS
wine_wait "$job" 1 held.exe 2>"$WINEPREFIX.err"
check "wine_wait past the deadline: 124" 124 "$?"
check "wine_wait past the deadline: it says so" yes \
  "$(grep -q "still running after 1s: killed" "$WINEPREFIX.err" && echo yes || echo "no: $(cat "$WINEPREFIX.err")")"
check "wine_wait past the deadline: the job is killed" gone "$(alive "$job")"
wine_wait "$program" 5 2>/dev/null
check "wine_wait past the deadline: the program outside its group is killed" 137 "$?"
check "wine_wait past the deadline: within a few seconds of it" yes "$( ((SECONDS - began < 10)) && echo yes || echo "no: $((SECONDS - began)) s")"

python3 -c 'import signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
print("ready", flush=True)
time.sleep(60)' >"$WINEPREFIX.ready" &
job=$!
for ((i = 0; i < 100; i++)); do
  grep -q ready "$WINEPREFIX.ready" 2>/dev/null && break
  sleep 0.1
done
WINE_END_WAIT=1 wine_end "$job" 2>/dev/null
check "wine_end on a job that ignores SIGTERM: killed at its deadline" 124 "$?"
check "wine_end on a job that ignores SIGTERM: gone afterwards" gone "$(alive "$job")"
sleep 60 &
job=$!
wine_end "$job"
check "wine_end on a job that takes SIGTERM: its status" 143 "$?"

finish

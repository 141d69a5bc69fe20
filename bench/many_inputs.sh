#!/usr/bin/env bash
# Times figmerg-cli over many inputs in one run, as `find -exec figmerg-cli {} +` gives them: once
# over names that do not exist (the run's plan, then one quick failure each: what a user waits
# for before the first byte) and once over small exports (the whole run). Prints seconds, of
# the clock and of the processor (user and system: what a busy machine changes least).
#   bench/many_inputs.sh [path/to/figmerg-cli] [counts...]   default build/figmerg-cli 2000 20000 100000
# The exports go to a folder under TMPDIR (default /tmp); its disk's syncs are part of the second
# figure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/figmerg-cli}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2000 20000 100000)
[[ -x /usr/bin/time ]] || {
  echo "bench: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
}
[[ -x $cli ]] || {
  echo "bench: $cli is missing: build it first" >&2
  exit 1
}
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-many.XXXXXX")
trap 'rm -rf "$work"' EXIT

# "WALL CPU" seconds of a command.
seconds() {
  local times
  times=$(mktemp)
  /usr/bin/time -o "$times" -f '%e %U %S' "$@" >/dev/null 2>&1 || true
  # The last line: a failing run's status comes first.
  tail -n 1 "$times" | awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }'
  rm -f "$times"
}

# Makes the named small exports in the current folder.
make_exports() {
  printf 'v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\n' >"$1"
  shift
  # shellcheck disable=SC2016 # the inner shell expands it
  printf '%s\0' "$@" | xargs -0 -r -n 1000 sh -c 'for f; do cp f0.obj "$f"; done' sh
}

printf '%8s  %24s  %24s\n' inputs "missing: wall, cpu (s)" "exports: wall, cpu (s)"
for n in "${counts[@]}"; do
  rm -rf "${work:?}"/*
  mkdir "$work/missing" "$work/exports"
  names=()
  for ((i = 0; i < n; i++)); do names+=("f$i.obj"); done
  (cd "$work/exports" && make_exports "${names[@]}")
  read -r missing_wall missing_cpu < <(cd "$work/missing" && seconds "$cli" -f "${names[@]}")
  read -r exports_wall exports_cpu < <(cd "$work/exports" && seconds "$cli" -f "${names[@]}")
  printf '%8d  %16s, %6s  %16s, %6s\n' "$n" "$missing_wall" "$missing_cpu" "$exports_wall" "$exports_cpu"
done

#!/usr/bin/env bash
# The web page against native figmerg-cli on the same generated export (1 GiB by default): the
# tool's best of three runs to a file, then the page in headless Chromium from "consolidate" to
# its report, their ratio, and Chromium's resident memory idle and at its peak.
#   bench/web.sh                  1 GiB export
#   BENCH_SIZE=256M bench/web.sh  another size (K, M, G: powers of 1024)
#   FIGMERG_CLI=path bench/web.sh another build of the tool (default build/figmerg-cli)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size=${BENCH_SIZE:-1G}
cli=${FIGMERG_CLI:-$root/build/figmerg-cli}
data=$root/bench/data
input=$data/export-$size.obj

die() {
  echo "bench: $*" >&2
  exit 1
}

[[ -x $cli ]] || die "$cli is missing: build it first (cmake -S . -B build && cmake --build build)"
[[ -f $root/build-web/site/index.html ]] || die "the web page is missing: run scripts/build-web.sh"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install time)"
[[ $size =~ ^[0-9]+[KkMmGg]?$ ]] || die "BENCH_SIZE=$size: give a size such as 256M or 1G"
mkdir -p "$data"
[[ -f $input ]] || python3 "$root/bench/gen_export.py" --size "$size" -o "$input"

best=
for _ in 1 2 3; do
  t=$({ /usr/bin/time -f %e "$cli" --all -f -o "$data/web-native.obj" "$input" >/dev/null; } 2>&1)
  if [[ -z $best ]] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
done
rm -f "$data/web-native.obj"
echo "figmerg-cli, best of 3: $best s"

out=$(node "$root/bench/web_page.mjs" "$input")
echo "$out"
page=$(sed -n 's/^page, consolidate to report: \([0-9.]*\) s.*/\1/p' <<<"$out")
awk -v p="$page" -v n="$best" 'BEGIN { printf "page / figmerg-cli: %.2fx the time\n", p / n }'

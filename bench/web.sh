#!/usr/bin/env bash
# The web page against native figmerg-cli on the same generated exports (256 MiB and 1 GiB by
# default): for each size, the tool's best of three runs to a file, then the page in headless
# Chromium from "consolidate" to the saved file being complete, for each way of saving (download
# from private storage; a picked file, which a private-storage file stands in for), their ratio,
# and Chromium's resident memory idle and at its peak; then the 3D view's memory and the page's
# longest task on a scene of 666,664 groups and the first export; last, Lighthouse's scores for
# the page, performance among them (a figure of this machine, which the tests never hold the page
# to).
#   bench/web.sh                        256 MiB and 1 GiB exports
#   BENCH_SIZES="512M 2G" bench/web.sh  other sizes (K, M, G: powers of 1024)
#   BENCH_SERVING=isolated bench/web.sh the page served with the cross-origin isolation headers
#   BENCH_BASELINE_SITE=folder bench/web.sh
#                                       an earlier build of the site too, served isolated as
#                                       earlier builds wanted, each way run with it in turn: the
#                                       ratio of the two times
#   FIGMERG_CLI=path bench/web.sh       another build of the tool (default build/figmerg-cli)
#   FIGMERG_SITE=folder bench/web.sh    another build of the site (default build-web/site)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
sizes=${BENCH_SIZES:-256M 1G}
serving=${BENCH_SERVING:-plain}
baseline=${BENCH_BASELINE_SITE:-}
cli=${FIGMERG_CLI:-$root/build/figmerg-cli}
data=$root/bench/data

die() {
  echo "bench: $*" >&2
  exit 1
}

[[ -x $cli ]] || die "$cli is missing: build it first (cmake -S . -B build && cmake --build build)"
[[ -f $root/build-web/site/index.html ]] || die "the web page is missing: run scripts/build-web.sh"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (apt-get install time)"
[[ $serving == isolated || $serving == plain ]] || die "BENCH_SERVING=$serving: isolated or plain"
[[ -z $baseline || -f $baseline/index.html ]] || die "BENCH_BASELINE_SITE=$baseline holds no site"
mkdir -p "$data"

# page_run INPUT WAY SERVING SITE BEST DIGEST: one run of the page (SITE: empty for this build),
# its figures printed on standard error, the seconds to the saved file on standard output.
page_run() {
  local out page digest
  sync
  out=$(FIGMERG_SITE=$4 node "$root/bench/web_page.mjs" "$1" "$2" "$3" 2>/dev/null)
  echo "$out" >&2
  page=$(sed -n 's/^page, consolidate to the saved file: \([0-9.]*\) s.*/\1/p' <<<"$out")
  awk -v p="$page" -v n="$5" 'BEGIN { printf "page / figmerg-cli: %.1fx the time\n", p / n }' >&2
  digest=$(sed -n 's/.* sha256 \([0-9a-f]*\)$/\1/p' <<<"$out")
  if [[ -n $digest && $digest != "$6" ]]; then echo "the saved bytes differ from figmerg-cli's" >&2; fi
  echo "$page"
}

for size in $sizes; do
  [[ $size =~ ^[0-9]+[KkMmGg]?$ ]] || die "BENCH_SIZES: give sizes such as 256M or 1G, not $size"
  input=$data/export-$size.obj
  [[ -f $input ]] || python3 "$root/bench/gen_export.py" --size "$size" -o "$input"
  echo "== $size export, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  best=
  for _ in 1 2 3; do
    # Each run starts with nothing left for the disk to write from the one before: the writes of
    # earlier runs would otherwise slow whichever run comes next.
    sync
    t=$({ /usr/bin/time -f %e "$cli" --all -f -o "$data/web-native.obj" "$input" >/dev/null; } 2>&1)
    if [[ -z $best ]] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
  done
  native=$(sha256sum "$data/web-native.obj" | cut -d' ' -f1)
  rm -f "$data/web-native.obj"
  echo "figmerg-cli -o, best of 3: $best s"
  for way in download picker; do
    page=$(page_run "$input" "$way" "$serving" "${FIGMERG_SITE:-}" "$best" "$native")
    if [[ -n $baseline ]]; then
      echo "-- the baseline site ($baseline), served isolated:"
      earlier=$(page_run "$input" "$way" isolated "$baseline" "$best" "$native")
      awk -v p="$page" -v e="$earlier" \
        'BEGIN { if (e > 0) printf "this page / the baseline: %.2fx the time\n", p / e }'
    fi
  done
done
# The 3D view under load: a scene of 666,664 one-triangle groups and the first export above, each
# from choosing the file to the saved file and the view drawn (bench/web_preview.mjs).
scene=$data/scene-666664.obj
[[ -f $scene ]] || node "$root/bench/web_preview.mjs" --scene "$scene" 666664
first=(${sizes})
echo "== the 3D view, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# With a baseline, each file runs with either site in turn, and the ratio of their longest tasks.
FIGMERG_SITE=${FIGMERG_SITE:-} BENCH_BASELINE_SITE=$baseline \
  node "$root/bench/web_preview.mjs" "$scene" "$data/export-${first[0]}.obj"
echo "== Lighthouse, load average $(cut -d' ' -f1-3 /proc/loadavg)"
node "$root/bench/web_lighthouse.mjs" 3

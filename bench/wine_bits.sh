#!/usr/bin/env bash
# The 32-bit figmerg-cli.exe against the 64-bit one, both under Wine in one 64-bit prefix, on the
# same export: one run each after a warm-up, seconds, MB/s and the ratio, and the machine's load
# (its 1-minute load average) before and after the runs. Where the kernel runs no 32-bit code,
# both run inside tests/wine/emulate_i386.sh's namespace, the 32-bit one under qemu-i386 (and
# the table says so); where 32-bit code cannot run at all, or a build is missing, it says so and
# measures nothing.
#   bench/wine_bits.sh EXPORT
#   FIGMERG_WIN64=DIR FIGMERG_WIN32=DIR  other build folders (default build-win64, build-win32)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
input=$1
win64=${FIGMERG_WIN64:-$root/build-win64}
win32=${FIGMERG_WIN32:-$root/build-win32}
say() { echo "bench: 32-bit against 64-bit figmerg-cli.exe under Wine: $*"; }

for build in "$win64" "$win32"; do
  [[ -f $build/figmerg-cli.exe ]] ||
    { say "not measured: $build/figmerg-cli.exe is missing (cmake --preset win64 / win32)"; exit 0; }
done
if ! bash "$root/tests/wine/emulate_i386.sh" --native && [[ -z ${FIGMERG_I386_EMULATOR:-} ]]; then
  if ! why=$(bash "$root/tests/wine/emulate_i386.sh" --check); then
    say "not measured: 32-bit programs do not run here: $why"
    exit 0
  fi
  exec bash "$root/tests/wine/emulate_i386.sh" bash "$0" "$@"
fi
how=$(bash "$root/tests/wine/emulate_i386.sh" --check)

export WINE_ARCH=win64 WINE_PREFIX_ARCH=win64 FIGMERG_WIN_BUILD=$win64
# The build folder as wine_env.sh's argument: otherwise it would take this script's, the export.
source "$root/tests/wine/wine_env.sh" "$win64"
wine_start_console || { say "not measured: the Wine prefix could not be made"; exit 1; }
# The 32-bit program goes through the 64-bit loader, as a 64-bit Windows runs it.
out_dir=$(dirname "$input")
win_input=$(wine_path "$input")
times=()
# Both runs read the export from the page cache.
cat "$input" >/dev/null
read -r load_before _ </proc/loadavg
for bits in 64 32; do
  build=win$bits
  [[ $bits == 64 ]] && exe=$win64/figmerg-cli.exe || exe=$win32/figmerg-cli.exe
  out=$out_dir/out-wine$bits.obj
  # The warm-up loads the program and Wine's libraries once, so that the timed run is the work.
  "$WINE" "$exe" --version >/dev/null 2>&1
  rm -f "$out" && sync
  start=$(date +%s.%N)
  if ! "$WINE" "$exe" --all --force -o "$(wine_path "$out")" "$win_input" >/dev/null 2>"$WINE_TMP/$build.err"; then
    say "the $bits-bit run failed:"
    cat "$WINE_TMP/$build.err" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  times+=("$start" "$end")
done
read -r load_after _ </proc/loadavg
same=same
cmp -s "$out_dir/out-wine64.obj" "$out_dir/out-wine32.obj" || same=different
rm -f "$out_dir/out-wine64.obj" "$out_dir/out-wine32.obj"
bytes=$(stat -c %s "$input")
python3 - "$bytes" "${times[@]}" "$same" "$how" "$load_before" "$load_after" <<'PY'
import sys
size, same, how = int(sys.argv[1]), sys.argv[6], sys.argv[7]
load = (sys.argv[8], sys.argv[9])
t = [float(x) for x in sys.argv[2:6]]
s64, s32 = t[1] - t[0], t[3] - t[2]
print()
print("under Wine, one run each: %d bytes, outputs %s; 32-bit code runs %s" % (size, same, how))
print("%-22s %9s %9s %8s" % ("command", "s", "MB/s", "x 64-bit"))
for name, s in (("figmerg-cli.exe 64-bit", s64), ("figmerg-cli.exe 32-bit", s32)):
    print("%-22s %9.3f %9.0f %8.2f" % (name, s, size / s / 1e6, s / s64))
print("machine load (1-minute average): %s before, %s after" % load)
PY
[[ $same == same ]]

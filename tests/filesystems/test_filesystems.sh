#!/usr/bin/env bash
# figmerg-cli on the file systems of USB sticks and memory cards: FAT and exFAT, made on small
# images and mounted from loop devices through FUSE (fusefat, exfat-fuse), and through the
# kernel's own drivers where this kernel has them. On each: a new output, a replacement, an
# existing file kept without --force, one file named in two cases, and an interrupted run; the
# outputs' bytes are the ones the same run writes on the local disk.
#   tests/filesystems/test_filesystems.sh [path/to/figmerg-cli]   default build/figmerg-cli
# Runs as root (loop devices, mounts). Skips, and succeeds, only where loop devices or FUSE are
# not to be had; missing tools are a failure (scripts/install-deps.sh installs them).
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${1:-$root/build/figmerg-cli}
[[ $cli == /* ]] || cli=$PWD/$cli
PASSED=0
FAILED=0
# How long a check that waits for the program gives it, in seconds.
DEADLINE=${CHECK_DEADLINE:-20}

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

skip() {
  echo "test_filesystems: skipped: $*"
  echo "0 passed, 0 failed"
  exit 0
}

finish() {
  echo "$PASSED passed, $FAILED failed"
  ((FAILED == 0 && PASSED > 0))
  exit $?
}

[[ -x $cli ]] || {
  echo "test_filesystems: $cli is missing: build it first" >&2
  echo "0 passed, 1 failed"
  exit 1
}
[[ $(id -u) -eq 0 ]] || skip "loop devices and mounts need root"
[[ -c /dev/fuse ]] || skip "this machine has no /dev/fuse"
missing=()
for tool in losetup mkfs.exfat mkfs.vfat mount.exfat-fuse fusefat; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
  echo "test_filesystems: missing ${missing[*]}: scripts/install-deps.sh installs them" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d /tmp/figmerg-fs.XXXXXX)
mounts=()
loops=()
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  local m l
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

probe=$work/probe.img
truncate -s 1M "$probe"
loop=$(losetup -f --show "$probe" 2>/dev/null) || skip "losetup can't attach a loop device here"
losetup -d "$loop"

# The export and the bytes figmerg-cli writes for it on the local disk.
export_obj() {
  printf 'v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n'
}
mkdir "$work/local"
export_obj >"$work/local/A.obj"
(cd "$work/local" && "$cli" A.obj >/dev/null) || {
  echo "test_filesystems: $cli fails on the local disk" >&2
  echo "0 passed, 1 failed"
  exit 1
}
expected=$(od -An -tx1 "$work/local/Acons.obj")

bytes() { od -An -tx1 "$1" 2>/dev/null; }
# The names in a folder, sorted, each followed by a space.
listing() {
  local f names=""
  for f in "$1"/* "$1"/.[!.]*; do [[ -e $f || -L $f ]] && names+="${f##*/} "; done
  echo "$names"
}

# Waits until the folder holds a name with figmerg's temporary mark, or the deadline passes.
wait_for_temp() {
  local end=$((SECONDS + DEADLINE))
  while ((SECONDS < end)); do
    compgen -G "$1/*.figmerg-*" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Runs the cases in the mounted folder dir; label names the file system in each check.
run_cases() {
  local label=$1 dir=$2 d out err rc
  # A new output without --force: made, and nothing else is left beside it.
  d=$dir/new
  mkdir "$d" && export_obj >"$d/A.obj"
  out=$(cd "$d" && "$cli" A.obj 2>&1)
  rc=$?
  check "$label: new output" "0 I have created this .OBJ mesh file: Acons.obj (2 groups rewritten, 2 figures)" "$rc $out"
  check "$label: new output's bytes" "$expected" "$(bytes "$d/Acons.obj")"
  check "$label: nothing else beside the new output" "A.obj Acons.obj " "$(listing "$d")"

  # A replacement with --force.
  d=$dir/replace
  mkdir "$d" && export_obj >"$d/A.obj" && echo "the earlier output" >"$d/Acons.obj"
  out=$(cd "$d" && "$cli" --force A.obj 2>&1)
  rc=$?
  check "$label: replaced with --force" "0" "$rc"
  check "$label: replacement's bytes" "$expected" "$(bytes "$d/Acons.obj")"
  check "$label: nothing else beside the replacement" "A.obj Acons.obj " "$(listing "$d")"

  # An existing file, in this case or another, is kept without --force.
  d=$dir/keep
  mkdir "$d" && export_obj >"$d/A.obj" && echo precious >"$d/t.obj"
  for name in t.obj T.OBJ; do
    err=$(cd "$d" && "$cli" -o "$name" A.obj 2>&1 >/dev/null)
    rc=$?
    check "$label: -o $name onto t.obj refused without --force" \
      "2 figmerg-cli: $name already exists; --force replaces it" "$rc $err"
  done
  check "$label: the kept file" "precious" "$(cat "$d/t.obj")"
  check "$label: nothing made beside the kept file" "A.obj t.obj " "$(listing "$d")"
  # A new name beside them, from standard input.
  err=$(cd "$d" && export_obj | "$cli" -o new.obj - 2>&1 >/dev/null)
  check "$label: -o a new name from standard input" "0 " "$? $err"
  check "$label: that output's bytes" "$expected" "$(bytes "$d/new.obj")"

  # One file named in two cases is read once, and its one output made once.
  d=$dir/cases
  mkdir "$d" && export_obj >"$d/A.obj"
  err=$(cd "$d" && "$cli" --force A.obj a.OBJ 2>&1 >/dev/null)
  rc=$?
  check "$label: A.obj and a.OBJ are one file" \
    "2 figmerg-cli: a.OBJ: refused: it is the same file as A.obj" "$rc $err"
  check "$label: one output for one file" "A.obj Acons.obj " "$(listing "$d")"
  err=$(cd "$d" && "$cli" --force -o OUT.obj A.obj 2>&1 >/dev/null && "$cli" -o out.OBJ A.obj 2>&1 >/dev/null)
  check "$label: an output named in another case exists" \
    "figmerg-cli: out.OBJ already exists; --force replaces it" "$err"

  # An interrupted run leaves the old output and nothing else: the tool waits on standard input
  # with its new file open, and is ended there.
  local sig
  for sig in TERM INT; do
    d=$dir/interrupted-$sig
    mkdir "$d" && echo precious >"$d/out.obj"
    mkfifo "$work/fifo"
    (cd "$d" && exec "$cli" --force -o out.obj - <"$work/fifo" >/dev/null 2>&1) &
    local pid=$!
    exec {feed}>"$work/fifo"
    export_obj >&"$feed"
    if wait_for_temp "$d"; then
      kill -s "$sig" "$pid"
    else
      kill -s KILL "$pid"
    fi
    wait "$pid"
    rc=$?
    exec {feed}>&-
    rm -f "$work/fifo"
    check "$label: SIG$sig ends the run as the signal does" "$((128 + $(kill -l "$sig")))" "$rc"
    check "$label: SIG$sig leaves the old output" "precious" "$(cat "$d/out.obj")"
    check "$label: SIG$sig leaves nothing else" "out.obj " "$(listing "$d")"
  done
}

# Makes an image with mkfs, attaches it, mounts it with the command given (which gets the loop
# device and the mount point last) and runs the cases; a mount that fails is a failure, or for
# the kernel's drivers a note, since a kernel may lack them.
on_file_system() {
  local label=$1 mkfs=$2 optional=$3
  shift 3
  local img=$work/$label.img dir=$work/$label loop
  truncate -s 32M "$img"
  if ! $mkfs "$img" >/dev/null 2>&1; then
    check "$label: $mkfs makes an image" "made" "failed"
    return
  fi
  loop=$(losetup -f --show "$img") || {
    check "$label: a loop device" "attached" "failed"
    return
  }
  loops+=("$loop")
  mkdir "$dir"
  local why
  if ! why=$("$@" "$loop" "$dir" 2>&1); then
    if [[ $optional == optional ]]; then
      echo "note   $label: not mounted here, not tested (${why//$'\n'/ })"
    else
      check "$label: mounted" "mounted" "failed: $why"
    fi
    return
  fi
  mounts+=("$dir")
  local end=$((SECONDS + DEADLINE))
  until mountpoint -q "$dir" || ((SECONDS >= end)); do sleep 0.1; done
  if ! mountpoint -q "$dir"; then
    check "$label: mounted" "mounted" "not a mount point"
    return
  fi
  run_cases "$label" "$dir"
}

on_file_system exfat-fuse mkfs.exfat required mount.exfat-fuse
on_file_system fusefat mkfs.vfat required fusefat -o rw+
on_file_system kernel-vfat mkfs.vfat optional mount -t vfat
on_file_system kernel-exfat mkfs.exfat optional mount -t exfat
finish

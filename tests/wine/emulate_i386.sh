#!/usr/bin/env bash
# Runs a command where 32-bit x86 Linux programs run, 32-bit Wine among them: as it is where the
# kernel runs them; elsewhere in a user and mount namespace of its own whose binfmt_misc (private
# to the namespace since Linux 6.7) hands them to qemu-i386. The system's own binfmt_misc is
# never touched, so that nothing else on the machine sees 32-bit support that is not there.
#   emulate_i386.sh COMMAND [ARGS...]   runs COMMAND so; 125 when 32-bit programs cannot run
#   emulate_i386.sh --check             says how 32-bit programs run here, or why they cannot (1)
#   emulate_i386.sh --native            exits 0 when they run as things are (natively, or inside
#                                       this script's namespace)
#   emulate_i386.sh --qemu              prints the qemu-i386 that can run 32-bit Wine
# Wine asks for its address space with MAP_FIXED_NOREPLACE, which QEMU before version 10 (Debian
# 12's 7.2) may treat as a hint: Wine then never gets its address space and no prefix is made.
# FIGMERG_QEMU_I386 names another qemu-i386. FIGMERG_EMULATE_I386=1 emulates them even where the
# kernel runs them (a namespace's binfmt_misc is asked before the kernel's own loader), so that
# the emulated way can be checked and timed on any machine.
set -u

kQemuMajor=10
# ELF, 32-bit, little-endian, an executable or shared object for the 386, with the mask that
# lets the fields that may differ between such programs differ.
kMagic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
kMask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# The smallest 32-bit x86 Linux program: exit(0) through int 0x80, written out byte by byte, so
# that the question is answered before any 32-bit package is installed.
probe() {
  local file
  file=$(mktemp "${TMPDIR:-/tmp}/figmerg-i386.XXXXXX") || return 1
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$file"
  # type EXEC, machine 386, version 1, entry 0x08048054, program headers at 52, one of 32 bytes
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$file"
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' >>"$file"
  # PT_LOAD of the whole file at 0x08048000, read and execute
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$file"
  printf '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$file"
  # mov eax, 1; xor ebx, ebx; int 0x80
  printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >>"$file"
  chmod +x "$file"
  "$file" 2>/dev/null
  local rc=$?
  rm -f "$file"
  return "$rc"
}

# Whether 32-bit programs run as things are: natively, unless asked to emulate them, or inside
# this script's namespace.
runs_here() {
  [[ -z ${FIGMERG_EMULATE_I386:-} || -n ${FIGMERG_I386_EMULATOR:-} ]] && probe
}

# The qemu-i386 that runs 32-bit Wine, on standard output; the reason on standard error.
find_qemu() {
  local qemu=${FIGMERG_QEMU_I386:-$(command -v qemu-i386)} version
  if [[ -z $qemu || ! -x $qemu ]]; then
    echo "no qemu-i386 (Debian 12: apt-get install -t bookworm-backports qemu-user)" >&2
    return 1
  fi
  version=$("$qemu" --version 2>/dev/null | sed -n 's/.*version \([0-9][0-9.]*\).*/\1/p' | head -n1)
  if ((${version%%.*} < kQemuMajor)); then
    echo "$qemu is QEMU ${version:-of an unknown version}; 32-bit Wine needs $kQemuMajor or later" \
      "(Debian 12: apt-get install -t bookworm-backports qemu-user)" >&2
    return 1
  fi
  echo "$qemu"
}

# Inside the new namespace: its own binfmt_misc, the emulator registered there with F (opened
# now, so that it serves every mount namespace below this one), then the command.
inside() {
  local qemu=$1 binfmt=/proc/sys/fs/binfmt_misc
  shift
  if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
    echo "emulate_i386: this kernel ($(uname -r)) gives a namespace no binfmt_misc of its own (Linux 6.7 and later do)" >&2
    exit 125
  fi
  if ! printf ':figmerg-i386:M::%s:%s:%s:F' "$kMagic" "$kMask" "$qemu" >"$binfmt/register"; then
    echo "emulate_i386: registering $qemu in the namespace's binfmt_misc failed" >&2
    exit 125
  fi
  if ! probe; then
    echo "emulate_i386: a 32-bit program does not run under $qemu even so" >&2
    exit 125
  fi
  export FIGMERG_I386_EMULATOR="$qemu"
  exec "$@"
}

describe() {
  if runs_here; then
    if [[ -n ${FIGMERG_I386_EMULATOR:-} ]]; then
      echo "under $("$FIGMERG_I386_EMULATOR" --version | head -n1) in a private binfmt_misc"
    else
      echo natively
    fi
    return 0
  fi
  local qemu why
  qemu=$(find_qemu 2>&1) || { echo "$qemu"; return 1; }
  why=$(bash "$0" true 2>&1) || { echo "${why#emulate_i386: }"; return 1; }
  echo "under $("$qemu" --version | head -n1) in a private binfmt_misc"
}

case ${1:-} in
  --native) runs_here ;;
  --qemu) find_qemu ;;
  --check) describe ;;
  --inside) shift && inside "$@" ;;
  "" | -h | --help) sed -n '2,/^set -u/{/^set -u/d;s/^# \{0,1\}//;p}' "$0" && exit 2 ;;
  *)
    runs_here && exec "$@"
    qemu=$(find_qemu 2>&1) || { echo "emulate_i386: $qemu" >&2; exit 125; }
    if ! unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
      echo "emulate_i386: no user namespace can be made here (unshare --user refused)" >&2
      exit 125
    fi
    exec unshare --user --map-root-user --mount --propagation private \
      bash "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" --inside "$qemu" "$@"
    ;;
esac

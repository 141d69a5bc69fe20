#!/usr/bin/env bash
# Whether this machine runs 32-bit Linux programs, which 32-bit Wine is: exits 0 when it does
# (or when that cannot be told, so that the tests themselves say what is wrong), and 1 with the
# reason on standard output when the kernel refuses them. Some virtual machines have no 32-bit
# mode at all, and there no 32-bit Windows program can run under Wine.
LOADER=${WINE32_LOADER:-/usr/lib/wine/wine}
[[ -e $LOADER ]] || exit 0
out=$("$LOADER" --version 2>&1)
status=$?
if ((status == 126)) && [[ $out == *"Exec format error"* ]]; then
  echo "this machine's kernel does not run 32-bit programs ($LOADER: Exec format error)"
  exit 1
fi
exit 0

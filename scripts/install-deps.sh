#!/usr/bin/env bash
# Installs what building and testing figmerg needs on Debian 12, and nothing that is already
# there. Runs as root, or through sudo.
#   scripts/install-deps.sh              everything the test command needs
#   scripts/install-deps.sh STAGE...     what those stages of scripts/test.sh need
#   scripts/install-deps.sh native       what the command-line tool and its tests need
#   scripts/install-deps.sh packages     what scripts/release.sh needs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=(cmake make g++)
native=("${build[@]}" libgtest-dev)
# python3 draws the Windows program's icon.
windows=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64 python3)
# xvfb gives the Windows programs a screen, imagemagick takes their screenshots, locales makes
# the Japanese locale whose double-byte code page the Wine tests use, fonts-wine holds the
# Marlett font the title bars' buttons are drawn with; time and hyperfine are the Windows
# benchmark's.
wine=(wine64 fonts-wine xvfb imagemagick locales time hyperfine)
packaging=(nsis zip unzip dpkg-dev lintian groff-base)
web=(emscripten nodejs python3)

# The packages of one stage of scripts/test.sh (or of one of the groups above).
packages_of() {
  case $1 in
    format) echo clang-format nodejs ;;
    native | sanitized) echo "${native[@]}" ;;
    linux32) echo "${native[@]}" g++-multilib ;;
    from-source) echo "${build[@]}" ;;
    importers) echo "${native[@]}" python3 blender assimp-utils nodejs ;;
    # Firefox ESR and WebKitGTK's MiniBrowser (with its WebDriver) run the page in an Xvfb display.
    web) echo "${native[@]}" "${web[@]}" chromium firefox-esr webkit2gtk-driver xvfb ;;
    fuzz) echo "${native[@]}" clang libclang-rt-14-dev ;;
    win64-build | win32-build) echo cmake make "${windows[@]}" ;;
    wine64) echo "${native[@]}" "${windows[@]}" "${wine[@]}" ;;
    # 32-bit Wine, which runs the 32-bit Windows programs, comes from the i386 half of the archive.
    wine32) echo "${native[@]}" "${windows[@]}" "${wine[@]}" wine32:i386 ;;
    # FAT and exFAT images, mounted through FUSE from loop devices.
    filesystems) echo "${native[@]}" dosfstools exfatprogs exfat-fuse fusefat ;;
    packages) echo "${build[@]}" "${windows[@]}" "${packaging[@]}" "${web[@]}" ;;
    release) echo "${native[@]}" "${windows[@]}" "${packaging[@]}" "${web[@]}" "${wine[@]}" wine32:i386 ;;
    *) return 1 ;;
  esac
}
all_stages=(format native linux32 from-source importers web sanitized fuzz win64-build win32-build
  wine64 wine32 filesystems release)

# Whether a stage runs 32-bit x86 Linux programs: where the kernel runs none, they run under
# qemu-i386, which Wine's 32-bit loader needs at version 10 or later (see emulated_qemu).
runs_32bit() { [[ $1 == linux32 || $1 == wine32 || $1 == release ]]; }
# Whether a stage needs the web page's npm packages (three.js, Playwright, the bundler, the linter).
uses_npm() { [[ $1 == format || $1 == importers || $1 == web || $1 == packages || $1 == release ]]; }

asked=("$@")
((${#asked[@]})) && [[ ${asked[0]} != all ]] || asked=("${all_stages[@]}")

packages=()
needs_32bit=
needs_npm=
for stage in "${asked[@]}"; do
  packages_of "$stage" >/dev/null ||
    { echo "install-deps: no stage $stage (scripts/test.sh --list names them)" >&2; exit 2; }
  read -r -a more <<<"$(packages_of "$stage")"
  packages+=("${more[@]}")
  runs_32bit "$stage" && needs_32bit=1
  uses_npm "$stage" && needs_npm=1
done

# Where the kernel runs no 32-bit code, 32-bit programs run under qemu-i386: Debian 12's own
# (7.2) runs the 32-bit Linux tests, but treats Wine's MAP_FIXED_NOREPLACE as a hint, so that
# 32-bit Wine never gets its address space; bookworm-backports has QEMU 10, which runs it. It is
# never registered with the system's binfmt_misc (tests/wine/emulate_i386.sh registers it in a
# namespace of its own), so its binfmt package is left out.
backports=
if [[ -n $needs_32bit ]] && ! bash "$root/tests/wine/emulate_i386.sh" --native 2>/dev/null; then
  if bash "$root/tests/wine/emulate_i386.sh" --qemu >/dev/null 2>&1; then
    :
  elif grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release 2>/dev/null; then
    backports=qemu-user
  else
    packages+=(qemu-user)
  fi
fi

# A Node.js from elsewhere brings its own npm, which Debian's npm package would conflict with.
if [[ -n $needs_npm ]] && ! command -v npm >/dev/null; then packages+=(npm); fi

# The web page's npm packages, at the versions its lock file pins, once the lock has changed.
web_packages() {
  [[ -n $needs_npm ]] || return 0
  local web=$root/web
  [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ] && return 0
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in $(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [[ -z $backports ]]; then
  web_packages
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}${backports:+ $backports (bookworm-backports)}"
if [[ " ${missing[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
if [[ -n $backports ]] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo 'deb http://deb.debian.org/debian bookworm-backports main' |
    $sudo tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
fi
# Another apt may be running: wait for its lock rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
fi
if [[ -n $backports ]]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends \
    -t bookworm-backports "$backports" >/dev/null
fi
web_packages

#!/usr/bin/env bash
# Installs what building and testing figmerg needs on Debian 12, and nothing that is already
# there. Runs as root, or through sudo. "native" asks only for what the command-line tool needs,
# "release" for what scripts/release.sh needs.
set -euo pipefail

packages=(cmake make g++ libgtest-dev)
# python3 draws the Windows program's icon.
windows=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64 python3)
packaging=(nsis zip unzip dpkg-dev lintian groff-base)
web=(emscripten nodejs)
if [ "${1:-all}" = release ]; then
  packages+=("${windows[@]}" "${packaging[@]}" "${web[@]}")
elif [ "${1:-all}" != native ]; then
  packages+=(
    clang clang-format libclang-rt-14-dev python3
    "${windows[@]}"
    wine64 wine32:i386 xvfb imagemagick hyperfine time blender assimp-utils
    # The 32-bit Linux build, and what runs it where the kernel runs no 32-bit code.
    g++-multilib qemu-user
    "${packaging[@]}"
    # localedef and the Japanese locale's source: the Wine tests' double-byte code page.
    locales
    # The web page: the core compiled to WebAssembly, the Node.js that builds its site, and
    # the browser it is tested in.
    "${web[@]}" chromium
  )
  # npm installs three.js and obj2gltf for the importer test. A Node that came with its own npm
  # is kept: Debian's npm package would replace it with Debian's Node.
  command -v npm >/dev/null || packages+=(npm)
fi

# The web page's npm packages, at the versions its lock file pins, once the lock has changed.
web_packages() {
  [ "${1:-all}" != native ] || return 0
  local web
  web=$(cd "$(dirname "$0")/../web" && pwd)
  [ "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ] && return 0
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A Node.js from elsewhere brings its own npm, which Debian's npm package would conflict with.
if [ "${1:-all}" != native ] && ! command -v npm >/dev/null; then missing+=(npm); fi
if [ ${#missing[@]} -eq 0 ]; then
  web_packages "${1:-all}"
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
# 32-bit Wine, which runs the 32-bit Windows program, comes from the i386 half of the archive.
if [[ " ${missing[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
# Another apt may be running: wait for its lock rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
web_packages "${1:-all}"

#!/usr/bin/env bash
# Builds a release of figmerg into dist/: for Windows (64- and 32-bit) a portable ZIP and an
# installer each, for Linux figmerg-cli as a Debian package and as an archive, the web page as a
# ZIP of its static site, and SHA256SUMS, which lists every file in the folder. The version is
# the one the programs say: on a commit tagged vMAJOR.MINOR.PATCH that number, on any other
# commit what `git describe` says (1.0.0-12-gabc1234). A tree with uncommitted changes still
# builds, but with a warning, and its files are named VERSION-dirty. Installs the tools it is
# missing first.
#
#   scripts/release.sh [--only win64,win32,linux,web] [--dist DIR] [--version VERSION]
#
# --only builds some of the parts; --dist writes elsewhere than dist/ (FIGMERG_DIST does the
# same); --version names the packages with another version than the programs' (they keep
# theirs): the upgrade test of the installer uses it to make a newer installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

parts=win64,win32,linux,web
dist=${FIGMERG_DIST:-$root/dist}
version=
while (($#)); do
  case $1 in
    --only) parts=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    *) echo "usage: scripts/release.sh [--only win64,win32,linux,web] [--dist DIR] [--version VERSION]" >&2; exit 2 ;;
  esac
done
wants() { [[ ,$parts, == *,$1,* ]]; }
[[ -z $version || $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "release: --version takes MAJOR.MINOR.PATCH, as the project's version is" >&2; exit 2; }
for part in ${parts//,/ }; do
  [[ $part == win64 || $part == win32 || $part == linux || $part == web ]] ||
    { echo "release: no part $part: the parts are win64, win32, linux and web" >&2; exit 2; }
done

say() { echo "release: $*"; }
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
builds=$root/build-release
mkdir -p "$builds" "$dist"
dist=$(cd "$dist" && pwd)

./scripts/install-deps.sh packages

# ---- the tree and the version ----------------------------------------------------------------

suffix=
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  say "not a git checkout: cannot tell whether the sources are committed"
  epoch=$(date +%s)
else
  changes=$(git status --porcelain --untracked-files=normal)
  if [[ -n $changes ]]; then
    suffix=-dirty
    {
      echo "release: WARNING: the tree has uncommitted changes; this is no release."
      echo "release: WARNING: the files are named VERSION-dirty. Commit, then run this again."
      head -n 20 <<<"$changes" | sed 's/^/release:   /'
    } >&2
  fi
  epoch=$(git log -1 --format=%ct)
fi
# Archives and packages carry the last commit's time, so that the same commit packs the same.
export SOURCE_DATE_EPOCH=$epoch

# configure NAME [CMAKE ARGS...]: the programs alone, no tests, as the preset release-NAME
# (CMakePresets.json) builds them, in $builds/NAME.
configure() {
  local name=$1
  shift
  cmake --preset "release-$name" -B "$builds/$name" "$@" >/dev/null
}

# The version a build's programs say, which the build wrote beside them.
built_version() {
  cat "$builds/$1/generated/version.txt"
}

# The Debian form of a version: after a release it sorts after it (1.0.0-12-gabc1234 gives
# 1.0.0+12.gabc1234), a build with changes before the same build without (~dirty).
deb_version() {
  local v=${1/%-dirty/\~dirty}
  [[ $v == *-* ]] && v=${v/-/+}
  echo "${v//-/.}"
}

files=()

# ---- Windows ---------------------------------------------------------------------------------

# The Windows README, the part list and the licence with CR LF line ends, so that Notepad shows
# them right.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }

# windows ARCH TRIPLET: the ZIP and the installer of one architecture.
windows() {
  local arch=$1 triplet=$2
  say "building for $arch"
  configure "$arch"
  cmake --build "$builds/$arch" -j"$jobs" --target figmerg figmerg-cli >/dev/null
  local v=${version:+$version$suffix}
  v=${v:-$(built_version "$arch")}
  local name=figmerg-$v-$arch stage=$builds/stage/$arch
  rm -rf "$stage" && mkdir -p "$stage"
  local exe
  for exe in figmerg figmerg-cli; do
    "$triplet-w64-mingw32-strip" -o "$stage/$exe.exe" "$builds/$arch/$exe.exe"
  done
  sed "s/@VERSION@/$v/" packaging/README-windows.txt >"$stage/README.unix"
  crlf "$stage/README.unix" >"$stage/README.txt" && rm "$stage/README.unix"
  crlf examples/parts-classic.txt >"$stage/parts-classic.txt"
  crlf LICENSE >"$stage/LICENSE.txt"
  touch -d "@$epoch" "$stage"/*

  rm -f "$dist/$name.zip"
  (cd "$stage" && zip -q -X -D "$dist/$name.zip" figmerg.exe figmerg-cli.exe parts-classic.txt \
    README.txt LICENSE.txt)
  files+=("$name.zip")

  local numbers=${v%%[-+~]*}
  makensis -V2 -DVERSION="$v" -DVERSION_QUAD="$numbers.0" -DARCH="$arch" \
    -DFILES="$stage" -DOUTFILE="$dist/$name-setup.exe" -DICON="$builds/$arch/figmerg.ico" \
    "$root/packaging/figmerg.nsi"
  files+=("$name-setup.exe")
}

# ---- Linux -----------------------------------------------------------------------------------

# Whoever builds the package answers for it; set FIGMERG_MAINTAINER to name yourself.
maintainer=${FIGMERG_MAINTAINER:-"the figmerg authors <figmerg@example.org>"}

# The machine-readable copyright file Debian asks for, with the licence's own text.
debian_copyright() {
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: figmerg
Upstream-Contact: $maintainer

Files: *
Copyright: $(date -u -d "@$epoch" +%Y) the figmerg authors
License: Expat
EOF
  sed -e '1,/^Copyright/d' LICENSE | sed -e '/./,$!d' -e 's/^$/./' -e 's/^/ /'
}

debian_changelog() {
  cat <<EOF
figmerg-cli ($1) unstable; urgency=medium

  * Release $1; see /usr/share/doc/figmerg-cli/CHANGELOG.md.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
}

# deb VERSION SOURCE: the Debian package, from the tree that `cmake --install` lays out under
# SOURCE/debian/figmerg-cli/usr, with Debian's conventions added: compressed manual page and
# changelog, the copyright file, and dependencies computed from the program's libraries.
deb() {
  local v=$1 source=$2 tree=$2/debian/figmerg-cli arch
  arch=$(dpkg --print-architecture)
  local out=figmerg-cli_${v}_$arch.deb doc=$tree/usr/share/doc/figmerg-cli
  # Inside, a dirty build is 1.0.0~dirty, which comes before 1.0.0: the release, installed
  # later, replaces it.
  v=$(deb_version "$v")
  gzip -9n "$tree/usr/share/man/man1/figmerg-cli.1"
  debian_copyright >"$doc/copyright"
  debian_changelog "$v" | gzip -9n >"$doc/changelog.gz"
  find "$tree" -type d -exec chmod 755 {} + && find "$tree" -type f -exec chmod 644 {} +
  chmod 755 "$tree/usr/bin/figmerg-cli"

  # dpkg-shlibdeps reads the package's name from a source tree's control file, and knows the
  # package's folder by its DEBIAN folder.
  local depends
  mkdir -p "$tree/DEBIAN"
  printf 'Source: figmerg\n\nPackage: figmerg-cli\nArchitecture: any\n' >"$source/debian/control"
  depends=$(cd "$source" && dpkg-shlibdeps -O debian/figmerg-cli/usr/bin/figmerg-cli |
    sed -n 's/^shlibs:Depends=//p')

  (cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/DEBIAN/md5sums"
  cat >"$tree/DEBIAN/control" <<EOF
Package: figmerg-cli
Version: $v
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: one group per figure in a Poser OBJ export
 Poser exports a scene as a Wavefront OBJ file in which every body part of
 every figure is a group of its own. figmerg-cli rewrites such a file so that
 each figure is one group, and copies every other line unchanged, for every
 part group or only for the 54 body-part names of Poser's human figures.
 .
 It streams files of any size at close to disk speed and never replaces a
 file until the new one is complete on disk.
EOF
  chmod 644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
  find "$tree" -exec touch -h -d "@$epoch" {} +
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$dist/$out" >/dev/null
  files+=("$out")
}

# Debian's hardening flags (fortified calls, stack protector, full RELRO, position-independent
# executable), for the package and the archive alike.
hardened() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}

# strip_tree TREE: what `cmake --install --strip` leaves of the compiler's notes, taken out.
strip_tree() {
  strip --remove-section=.comment --remove-section=.note "$1/bin/figmerg-cli"
}

linux() {
  say "building for Linux"
  configure linux -DCMAKE_CXX_FLAGS="$(hardened CPPFLAGS) $(hardened CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(hardened LDFLAGS)"
  cmake --build "$builds/linux" -j"$jobs" --target figmerg-cli >/dev/null
  local v=${version:+$version$suffix}
  v=${v:-$(built_version linux)}
  local stage=$builds/stage/linux name
  rm -rf "$stage" && mkdir -p "$stage"

  name=figmerg-cli-$v-linux-$(uname -m)
  cmake --install "$builds/linux" --prefix "$stage/$name" --strip >/dev/null
  strip_tree "$stage/$name"
  find "$stage/$name" -exec touch -h -d "@$epoch" {} +
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$name" |
    gzip -9n >"$dist/$name.tar.gz"
  files+=("$name.tar.gz")

  cmake --install "$builds/linux" --prefix "$stage/deb/debian/figmerg-cli/usr" --strip >/dev/null
  strip_tree "$stage/deb/debian/figmerg-cli/usr"
  deb "$v" "$stage/deb"
}

# ---- the web page ----------------------------------------------------------------------------

# The static site with index.html at the ZIP's root, to unpack on any web server.
web() {
  say "building the web page"
  ./scripts/build-web.sh >/dev/null
  # The version the page's core was built with, which the build took from git as every other
  # build does.
  local v=${version:+$version$suffix}
  v=${v:-$(cat "$root/build-web/cmake/generated/version.txt")}
  local name=figmerg-$v-web.zip site=$root/build-web/site
  find "$site" -exec touch -h -d "@$epoch" {} +
  rm -f "$dist/$name"
  (cd "$site" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -D "$dist/$name" -@)
  files+=("$name")
}

wants linux && linux
wants web && web
wants win64 && windows win64 x86_64
wants win32 && windows win32 i686

((${#files[@]})) || { echo "release: nothing to build in --only $parts" >&2; exit 2; }
# Every file in the folder, those of earlier runs too, so that the sums still cover what a
# release made in parts holds.
sums=$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\0' |
  LC_ALL=C sort -z | xargs -0 sha256sum)
printf '%s\n' "$sums" >"$dist/SHA256SUMS"
say "in $dist:"
(cd "$dist" && ls -l "${files[@]}" SHA256SUMS | awk '{ printf "  %9d  %s\n", $5, $9 }')
[[ -z $suffix ]] || echo "release: WARNING: built from uncommitted changes: the files are named VERSION-dirty" >&2

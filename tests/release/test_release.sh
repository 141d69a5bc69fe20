#!/usr/bin/env bash
# The release as its users meet it: runs scripts/release.sh into a temporary folder (never the
# maintainer's dist/), then checks what it put there.
# The ZIPs unpacked and run under Wine; each installer under Wine in a fresh prefix, silently:
# what it installs, the folder on the machine's PATH and a new console finding figmerg-cli there,
# the Explorer verb driven to its report, the upgrade, refusals while a program holds an
# installed file, a copy of figmerg run from elsewhere that holds none, uninstalls by the entry's
# own commands that leave the prefix (the PATH too) as they found it, and the PATH around an install and its uninstall as a table of cases;
# the Debian package under lintian and unpacked; the Linux
# archive, `cmake --install` and the manual page; SHA256SUMS; and a tree with uncommitted
# changes, which still builds but warns and names its files VERSION-dirty; in a clone, the
# versions of a tagged commit, of the commit after it and of a changed tree.
# Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
# Knobs: FIGMERG_CLI (default build/figmerg-cli), the native tool the outputs are compared with.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
source "$ROOT/tests/wine/wine_env.sh"
source "$ROOT/tests/wine/checks.sh"
source "$ROOT/tests/wine/build_wine_tests.sh"

CLI=${FIGMERG_CLI:-$ROOT/build/figmerg-cli}
SAMPLE=$ROOT/examples/two_figures.obj
# The prefixes are 64-bit Windows (wine_env.sh's default), where the 32-bit programs and
# installer meet WOW64: Program Files (x86) and the 32-bit registry view.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-release.XXXXXX")
DIST=$WORK/dist
cleanup() {
  wine_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

# A fresh prefix on its own display; wine_start sets its own exit trap, which this one replaces.
fresh_prefix() {
  wine_start
  local rc=$?
  trap cleanup EXIT
  return "$rc"
}

SAVE_CAPTION="file to output consolidated .OBJ mesh to?"
MODE_CAPTION="figmerg"
CREATED="I have created this .OBJ mesh file"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\figmerg'
ASSOC_KEY='HKLM\Software\Classes\SystemFileAssociations'
VERB_KEY="$ASSOC_KEY\\.obj\\shell\\figmerg"
SHORTCUT='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\figmerg.lnk'
# The machine's PATH, where an install for the machine puts its folder, and the user's, which it
# leaves alone.
MACHINE_ENV_KEY='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
USER_ENV_KEY='HKCU\Environment'
# The machine's PATH before the install, whose entries every install and uninstall must keep as
# they are, and the user's own, which none may touch.
SEED_PATH='REG_EXPAND_SZ %SystemRoot%\system32;%SystemRoot%;C:\tools'
SEED_USER_PATH='REG_EXPAND_SZ C:\mine;%USERPROFILE%\bin'
SETTLE_WAIT=20

yes_no() { "$@" && echo yes || echo no; }
same_file() { cmp -s "$1" "$2" && echo same || echo different; }

# Whether release.sh should find the tree changed: -dirty if so.
tree_suffix() {
  [[ -n $(git -C "$1" status --porcelain --untracked-files=normal 2>/dev/null) ]] && echo -dirty
}

# The native tool's outputs for the sample, the bytes every other build must write: all parts,
# and the built-in human parts, which the shipped part list must give too.
want_output() {
  WANT=$WORK/want.obj
  WANT_HUMAN=$WORK/want-human.obj
  [[ -e $WANT ]] || "$CLI" --all -o "$WANT" "$SAMPLE" >/dev/null
  [[ -e $WANT_HUMAN ]] || "$CLI" --human -o "$WANT_HUMAN" "$SAMPLE" >/dev/null
}

# ---- the release command ---------------------------------------------------------------------

run_release() {
  SUFFIX=$(tree_suffix "$ROOT")
  if ! "$ROOT/scripts/release.sh" --dist "$DIST" >"$WORK/release.out" 2>"$WORK/release.err"; then
    cat "$WORK/release.out" "$WORK/release.err"
    check "scripts/release.sh succeeds" 0 1
    return 1
  fi
  # VERSION is the project's numbers, V what the programs say and the files are named with.
  VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$ROOT/build-release/linux/CMakeCache.txt")
  V=$(cat "$ROOT/build-release/linux/generated/version.txt")
  echo "release $V"
  check "release: the version starts with the project's numbers" yes "$(yes_no test "${V%%-*}" == "$VERSION")"
  check "release: the version is marked -dirty exactly when the tree has changes" "$SUFFIX" \
    "$([[ $V == *-dirty ]] && echo -dirty)"
  local warned=no
  grep -q "WARNING: the tree has uncommitted changes" "$WORK/release.err" && warned=yes
  check "release: a warning exactly when the tree has changes" \
    "$([[ -n $SUFFIX ]] && echo yes || echo no)" "$warned"
  local want got
  want=$(printf '%s\n' "figmerg-$V-win64.zip" "figmerg-$V-win32.zip" "figmerg-$V-win64-setup.exe" \
    "figmerg-$V-win32-setup.exe" "figmerg-cli_${V}_amd64.deb" \
    "figmerg-cli-$V-linux-x86_64.tar.gz" "figmerg-$V-web.zip" | LC_ALL=C sort | paste -sd' ')
  got=$(awk '{ print $2 }' "$DIST/SHA256SUMS" | LC_ALL=C sort | paste -sd' ')
  check "SHA256SUMS names every file of the release" "$want" "$got"
  check "SHA256SUMS verifies" ok "$( (cd "$DIST" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 && echo ok || echo failed)"
}

# ---- the web page ----------------------------------------------------------------------------

test_web_zip() {
  local site=$WORK/web
  mkdir -p "$site" && unzip -q "$DIST/figmerg-$V-web.zip" -d "$site"
  check "web ZIP: index.html at its root" yes "$(yes_no test -f "$site/index.html")"
  check "web ZIP: the built site's files" "$(tree_of "$ROOT/build-web/site")" "$(tree_of "$site")"
  FIGMERG_WEB_SITE=$site node "$HERE/web_zip_page.mjs" "$SAMPLE" "$WORK/web.obj" >"$WORK/web.out" 2>&1 ||
    sed 's/^/       /' "$WORK/web.out"
  check "web ZIP: its page saves the native tool's bytes" same "$(same_file "$WANT" "$WORK/web.obj")"
}

# ---- Linux -----------------------------------------------------------------------------------

# The tree `cmake --install` lays out, as a sorted list of paths under PREFIX.
tree_of() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | paste -sd' '); }

test_man_page() {
  local page=$ROOT/build-release/linux/generated/figmerg-cli.1 warnings
  warnings=$(groff -man -ww -z "$page" 2>&1)
  check "manual page: groff renders it without a warning" "" "$warnings"
  check "manual page: names the version" yes \
    "$(yes_no grep -qF "\"figmerg $V\"" "$page")"
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"TEXT CONVENTION"' '"EXIT STATUS"' EXAMPLES; do
    check "manual page: section $section" yes "$(yes_no grep -qx "\.SH $section" "$page")"
  done
}

test_cmake_install() {
  local prefix=$WORK/prefix
  cmake --install "$ROOT/build-release/linux" --prefix "$prefix" >/dev/null
  check "cmake --install: the tree" \
    "bin bin/figmerg-cli share share/doc share/doc/figmerg-cli share/doc/figmerg-cli/CHANGELOG.md share/doc/figmerg-cli/LICENSE share/doc/figmerg-cli/README.md share/man share/man/man1 share/man/man1/figmerg-cli.1" \
    "$(tree_of "$prefix")"
  check "cmake --install: figmerg-cli --version" "figmerg-cli $V" "$("$prefix/bin/figmerg-cli" --version)"

  local name=figmerg-cli-$V-linux-x86_64
  mkdir -p "$WORK/tar"
  tar -C "$WORK/tar" -xzf "$DIST/$name.tar.gz"
  check "archive: one folder, $name" "$name" "$(ls "$WORK/tar")"
  check "archive: the tree cmake --install lays out" "$(tree_of "$prefix")" "$(tree_of "$WORK/tar/$name")"
  "$WORK/tar/$name/bin/figmerg-cli" --all -o "$WORK/tar.obj" "$SAMPLE" >/dev/null
  check "archive: its figmerg-cli writes the native tool's bytes" same "$(same_file "$WANT" "$WORK/tar.obj")"
}

test_deb() {
  local deb=$DIST/figmerg-cli_${V}_amd64.deb root=$WORK/deb
  lintian --fail-on error "$deb" >"$WORK/lintian.out" 2>&1
  local rc=$?
  grep -v '^running with root privileges' "$WORK/lintian.out" | sed 's/^/       lintian: /'
  check "deb: lintian reports no error" 0 "$rc"
  check "deb: no lintian warning" "" "$(grep '^W:' "$WORK/lintian.out")"
  check "deb: the package's version" "$(deb_form "$V")" "$(dpkg-deb -f "$deb" Version)"
  check "deb: dependencies computed from the program's libraries" yes \
    "$(yes_no grep -q 'libc6 (>= ' <<<"$(dpkg-deb -f "$deb" Depends)")"
  dpkg-deb -x "$deb" "$root"
  local f
  for f in usr/bin/figmerg-cli usr/share/man/man1/figmerg-cli.1.gz usr/share/doc/figmerg-cli/README.md \
    usr/share/doc/figmerg-cli/LICENSE usr/share/doc/figmerg-cli/copyright; do
    check "deb: holds /$f" yes "$(yes_no test -s "$root/$f")"
  done
  check "deb: figmerg-cli --version" "figmerg-cli $V" "$("$root/usr/bin/figmerg-cli" --version)"
  "$root/usr/bin/figmerg-cli" --all -o "$WORK/deb.obj" "$SAMPLE" >/dev/null
  check "deb: its figmerg-cli writes the native tool's bytes" same "$(same_file "$WANT" "$WORK/deb.obj")"
}

# The Debian form of a version: 1.0.0-12-gabc1234 gives 1.0.0+12.gabc1234, -dirty gives ~dirty.
deb_form() {
  local v=${1/%-dirty/\~dirty}
  [[ $v == *-* ]] && v=${v/-/+}
  echo "${v//-/.}"
}

# release_clone WHAT VERSION DEB-VERSION: the Linux part of the clone's release, into the clone's
# folder of releases; its files, its programs and its package carry VERSION.
release_clone() {
  local what=$1 want=$2 deb=$3 out=$WORK/clone-dist
  "$WORK/clone/scripts/release.sh" --only linux --dist "$out" >/dev/null 2>"$WORK/$what.err"
  check "$what: release.sh succeeds" 0 "$?"
  local name=figmerg-cli-$want-linux-x86_64
  check "$what: the archive is named $name" yes "$(yes_no test -e "$out/$name.tar.gz")"
  mkdir -p "$WORK/$what" && tar -C "$WORK/$what" -xzf "$out/$name.tar.gz"
  check "$what: its figmerg-cli --version" "figmerg-cli $want" "$("$WORK/$what/$name/bin/figmerg-cli" --version 2>&1)"
  check "$what: the package's version" "$deb" "$(dpkg-deb -f "$out/figmerg-cli_${want}_amd64.deb" Version 2>&1)"
  local warned=no
  grep -q 'WARNING: the tree has uncommitted changes' "$WORK/$what.err" && warned=yes
  check "$what: a warning exactly when the tree has changes" "$([[ $want == *-dirty ]] && echo yes || echo no)" "$warned"
}

# A fresh clone, tagged as a release, then one commit later, then with a change: the first says
# the tag's version, the second what git describe says, the third that one marked -dirty and
# warns, naming the changed file. Only the Linux part, the quickest to build, all into one
# folder, whose SHA256SUMS then lists the files of every run.
test_versions() {
  local clone=$WORK/clone out=$WORK/clone-dist
  git clone -q "$ROOT" "$clone"
  git -C "$clone" tag -f "v$VERSION" >/dev/null
  release_clone "tagged commit" "$VERSION" "$VERSION"
  git -C "$clone" -c user.name=test -c user.email=test@example.org commit -q --allow-empty -m later
  local later
  later=$VERSION-1-g$(git -C "$clone" rev-parse --short=7 HEAD)
  release_clone "a commit after the tag" "$later" "$VERSION+1.${later##*-}"
  echo "a change" >>"$clone/README.md"
  release_clone "changed tree" "$later-dirty" "$VERSION+1.${later##*-}~dirty"
  check "changed tree: the warning names the changed file" yes "$(yes_no grep -q 'M README.md' "$WORK/changed tree.err")"
  local order=no
  dpkg --compare-versions "$VERSION" lt "$(deb_form "$later-dirty")" &&
    dpkg --compare-versions "$(deb_form "$later-dirty")" lt "$(deb_form "$later")" && order=yes
  check "Debian orders the versions: the release, the changed tree, the later commit" yes "$order"
  check "SHA256SUMS lists the files of every run into the folder" 6 "$(wc -l <"$out/SHA256SUMS")"
  check "SHA256SUMS verifies" ok "$( (cd "$out" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 && echo ok || echo failed)"
}

# Arguments release.sh refuses before it builds anything: exit code 2, a message, no files.
BAD_ARGUMENTS=(
  "--only win63"
  "--only linux,macos"
  "--version 1.2"
  "--version 1.2.3-beta"
  "--bogus"
)

test_bad_arguments() {
  local args out=$WORK/bad-dist
  for args in "${BAD_ARGUMENTS[@]}"; do
    # shellcheck disable=SC2086 # each row is a list of words
    "$ROOT/scripts/release.sh" $args --dist "$out" >/dev/null 2>"$WORK/bad.err"
    check "release.sh $args: refused" 2 "$?"
    check "release.sh $args: says why" yes "$(yes_no test -s "$WORK/bad.err")"
    check "release.sh $args: writes nothing" absent "$([[ -e $out ]] && echo present || echo absent)"
  done
}

# ---- Windows: the ZIPs -----------------------------------------------------------------------

# crlf_only FILE: every line ends in CR LF, and there is at least one.
crlf_only() {
  [[ -s $1 ]] && ! grep -q $'[^\r]$\|^$' "$1" && [[ $(tail -c 2 "$1" | od -An -c | tr -d ' ') == '\r\n' ]]
}

# version_record PROGRAM: its version record as Windows reads it, one "name value" line each.
version_record() { "$WINE" "$WINE_BIN/version_probe.exe" "$(wine_path "$1")" 2>&1 | tr -d '\r'; }

record_value() { sed -n "s/^$1 //p" <<<"$2"; }

# The files README.txt in FOLDER names (NAME.txt, with any folder before it) that FOLDER does not
# hold, one a line.
named_but_missing() {
  local name
  grep -oE '[A-Za-z0-9_.\\/-]+\.txt' "$1/README.txt" | LC_ALL=C sort -u | while read -r name; do
    [[ -e $1/${name//\\//} ]] || echo "$name"
  done
}

test_zip() {
  local arch=$1 dir=$WORK/zip-$1
  mkdir -p "$dir"
  unzip -q "$DIST/figmerg-$V-$arch.zip" -d "$dir"
  check "$arch zip: holds the five files and nothing else" \
    "LICENSE.txt README.txt figmerg-cli.exe figmerg.exe parts-classic.txt" "$(ls -A "$dir" | LC_ALL=C sort | paste -sd' ')"
  local f
  for f in README.txt LICENSE.txt parts-classic.txt; do
    check "$arch zip: $f has CR LF line ends" yes "$(yes_no crlf_only "$dir/$f")"
  done
  check "$arch zip: README.txt names the version" yes "$(yes_no grep -q "^figmerg $V"$'\r'"\$" "$dir/README.txt")"
  check "$arch zip: parts-classic.txt is the sources' part list" same \
    "$(same_file "$ROOT/examples/parts-classic.txt" <(tr -d '\r' <"$dir/parts-classic.txt"))"
  check "$arch zip: README.txt names parts-classic.txt" yes "$(yes_no grep -q 'parts-classic\.txt' "$dir/README.txt")"
  check "$arch zip: every file README.txt names is where it says" "" "$(named_but_missing "$dir" | paste -sd' ')"

  if runs "$arch"; then
    local out
    out=$(cd "$dir" && "$WINE" ./figmerg-cli.exe --all -o zip.obj "$(wine_path "$SAMPLE")" 2>&1)
    check "$arch zip: figmerg-cli.exe runs the sample" 0 "$?"
    check "$arch zip: figmerg-cli.exe writes the native tool's bytes" same "$(same_file "$WANT" "$dir/zip.obj")"
    rm -f "$dir/zip.obj"
    out=$(cd "$dir" && "$WINE" ./figmerg-cli.exe --parts parts-classic.txt -o parts.obj "$(wine_path "$SAMPLE")" 2>&1)
    check "$arch zip: figmerg-cli.exe --parts parts-classic.txt runs the sample" 0 "$?"
    check "$arch zip: the shipped part list gives --human's bytes" same "$(same_file "$WANT_HUMAN" "$dir/parts.obj")"
    rm -f "$dir/parts.obj"
    check "$arch zip: figmerg-cli.exe --version" "figmerg-cli $V" "$("$WINE" "$dir/figmerg-cli.exe" --version | tr -d '\r')"
  fi

  local exe record
  for exe in figmerg figmerg-cli; do
    record=$(version_record "$dir/$exe.exe")
    check "$arch zip: $exe.exe's fixed version" "$VERSION.0" "$(record_value fixed "$record")"
    check "$arch zip: $exe.exe's FileVersion" "$V" "$(record_value FileVersion "$record")"
    check "$arch zip: $exe.exe's ProductVersion" "$V" "$(record_value ProductVersion "$record")"
    check "$arch zip: $exe.exe's OriginalFilename" "$exe.exe" "$(record_value OriginalFilename "$record")"
  done
}

# runs ARCH: whether ARCH's programs can run here; when they cannot, says so once and why.
NO_32BIT=$(bash "$ROOT/tests/wine/runs_32bit_code.sh") && NO_32BIT=
runs() {
  [[ $1 == win64 || -z $NO_32BIT ]] && return 0
  [[ -n ${NO_32BIT_TOLD:-} ]] || echo "skipped: the 32-bit programs and installer are not run: $NO_32BIT"
  NO_32BIT_TOLD=1
  return 1
}

# ---- Windows: the installers -----------------------------------------------------------------

# reg_value KEY NAME VIEW: a value as `reg query` shows it ("-" when the key or value is absent).
reg_value() {
  local line
  line=$("$WINE" reg query "$1" /v "$2" "/reg:$3" 2>/dev/null | tr -d '\r' | grep -E "^ +$2 +REG_")
  [[ -n $line ]] && sed -E "s/^ +$2 +REG_[A-Z_]+ +//" <<<"$line" || echo -
}
reg_default() {
  local line
  line=$("$WINE" reg query "$1" /ve "/reg:$2" 2>/dev/null | tr -d '\r' | grep -E "^ +\(Default\) +REG_")
  [[ -n $line ]] && sed -E 's/^ +\(Default\) +REG_[A-Z_]+ +//' <<<"$line" || echo -
}
reg_exists() { "$WINE" reg query "$1" "/reg:$2" >/dev/null 2>&1 && echo present || echo absent; }

# path_value KEY: the Path value of KEY as "TYPE DATA", or "-" when there is none.
path_value() {
  local line
  line=$("$WINE" reg query "$1" /v Path 2>/dev/null | tr -d '\r' | grep -E '^ +Path +REG_')
  [[ -n $line ]] && sed -E 's/^ +Path +(REG_[A-Z_]+) {4}/\1 /' <<<"$line" || echo -
}
machine_path() { path_value "$MACHINE_ENV_KEY"; }
user_path() { path_value "$USER_ENV_KEY"; }

# set_path_value KEY PATH: the Path value of KEY set to PATH, as path_value shows it ("-": none).
set_path_value() {
  "$WINE" reg delete "$1" /v Path /f >/dev/null 2>&1
  [[ $2 == - ]] || "$WINE" reg add "$1" /v Path /t "${2%% *}" /d "${2#* }" /f >/dev/null 2>&1
}
set_machine_path() { set_path_value "$MACHINE_ENV_KEY" "$1"; }
set_user_path() { set_path_value "$USER_ENV_KEY" "$1"; }

# new_console COMMAND...: COMMAND run by a new cmd.exe in C:\, whose PATH Windows makes from the
# registry as it starts it, as it does for a console opened after the install.
new_console() { (cd "$WINEPREFIX/drive_c" && "$WINE" cmd /c "$@" 2>&1 | tr -d '\r'); }

# What an install may touch, in both registry views and on the disk: an uninstall must leave
# exactly this behind.
prefix_state() {
  local view key
  for view in $VIEWS; do
    for key in "$ASSOC_KEY" 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
      echo "[$key /reg:$view]"
      "$WINE" reg query "$key" /s "/reg:$view" 2>&1 | tr -d '\r'
    done
  done
  echo "[$MACHINE_ENV_KEY Path]"
  machine_path
  echo "[$USER_ENV_KEY Path]"
  user_path
  (cd "$WINEPREFIX/drive_c" && find 'Program Files' 'Program Files (x86)' \
    'ProgramData/Microsoft/Windows/Start Menu' 2>/dev/null | LC_ALL=C sort)
  # The files' bytes too: a refused upgrade must not have replaced any of them.
  local dir
  for dir in 'Program Files/figmerg' 'Program Files (x86)/figmerg'; do
    [[ -d $WINEPREFIX/drive_c/$dir ]] && (cd "$WINEPREFIX/drive_c/$dir" && md5sum -- *)
  done
}

# unchanged_since STATE CASE: the prefix is as prefix_state saved it in STATE.
unchanged_since() { check "$2: nothing changed" "" "$(diff "$1" <(prefix_state))"; }

# The registry views of the prefix's Windows, the native one first: a 32-bit Windows has one.
if [[ $WINE_PREFIX_ARCH == win64 ]]; then VIEWS="64 32"; else VIEWS=32; fi
NATIVE_VIEW=${VIEWS%% *}

# The installer's folder and registry view: a 32-bit program on a 64-bit Windows goes to
# Program Files (x86) and the 32-bit view.
install_dir() {
  [[ $1 == win32 && $WINE_PREFIX_ARCH == win64 ]] && echo 'C:\Program Files (x86)\figmerg' ||
    echo 'C:\Program Files\figmerg'
}
own_view() { [[ $1 == win64 ]] && echo 64 || echo 32; }

# install SETUP: a silent install; fails the check if the installer fails.
install() {
  run_setup "$1" /S
  check "$(basename "$1"): silent install succeeds" 0 "$?"
}

# run_setup SETUP OPTION...: runs an installer; on a failure shows the end of what Wine and the
# installer printed, which is otherwise kept out of the report.
run_setup() {
  local setup=$1 status
  shift
  "$WINE" "$(wine_path "$setup")" "$@" >"$WORK/setup.log" 2>&1
  status=$?
  if ((status != 0)); then
    echo "$(basename "$setup") $*: exit code $status; the last lines it printed:"
    tail -n 20 "$WORK/setup.log" | sed 's/^/  /'
  fi
  return "$status"
}

# gone_soon PATH: waits for PATH to go, as the uninstaller's last step takes its own file and the
# folder away after the uninstaller has ended; fails if PATH is still there at the deadline.
gone_soon() {
  local i
  for ((i = 0; i < SETTLE_WAIT * 10; i++)); do
    [[ -e $1 ]] || return 0
    sleep 0.1
  done
  return 1
}

# uninstall ARCH: the entry's silent command run as Windows runs it, ending with 0, then the
# folder gone.
uninstall() {
  local arch=$1 command
  command=$(reg_value "$UNINSTALL_KEY" QuietUninstallString "$(own_view "$arch")")
  win_cmd "$command"
  check "$arch uninstall by the entry's silent command: exit code 0" 0 "$?"
  check "$arch uninstall by the entry's silent command: the folder goes" yes \
    "$(yes_no gone_soon "$(wine_unix_path "$(install_dir "$arch")")")"
}

# uninstall_interactive ARCH VERSION: the entry's command run as Windows runs it, driven through
# its pages, ending with 0, then the folder gone.
uninstall_interactive() {
  local arch=$1 command
  command=$(reg_value "$UNINSTALL_KEY" UninstallString "$(own_view "$arch")")
  win_cmd_bg "$command"
  through_pages "figmerg $2 Uninstall"
  finish_bg "$arch uninstall by the entry's command"
  check "$arch uninstall by the entry's command: exit code 0" 0 "$BG_STATUS"
  check "$arch uninstall by the entry's command: the folder goes" yes \
    "$(yes_no gone_soon "$(wine_unix_path "$(install_dir "$arch")")")"
}

# check_installed ARCH VERSION ZIP-FOLDER: what the installer of ARCH put in place, the files
# those of the unpacked ZIP of the same release.
check_installed() {
  local arch=$1 version=$2 zip=$3 dir view
  dir=$(install_dir "$arch")
  view=$(own_view "$arch")
  local unix_dir
  unix_dir=$(wine_unix_path "$dir")
  check "$arch installed: the folder's files" \
    "LICENSE.txt README.txt figmerg-cli.exe figmerg.exe parts-classic.txt uninstall.exe" \
    "$(ls -A "$unix_dir" 2>/dev/null | LC_ALL=C sort | paste -sd' ')"
  local f
  for f in figmerg.exe figmerg-cli.exe parts-classic.txt README.txt LICENSE.txt; do
    check "$arch installed: $f is the ZIP's" same "$(same_file "$zip/$f" "$unix_dir/$f")"
  done
  local lnk
  lnk=$(wine_unix_path "$SHORTCUT")
  check "$arch installed: the Start menu shortcut figmerg leads to figmerg.exe" yes \
    "$(yes_no grep -qiF "$dir\\figmerg.exe" <(strings -el "$lnk" 2>/dev/null; strings "$lnk" 2>/dev/null))"
  check "$arch installed: DisplayName" figmerg "$(reg_value "$UNINSTALL_KEY" DisplayName "$view")"
  check "$arch installed: DisplayVersion" "$version" "$(reg_value "$UNINSTALL_KEY" DisplayVersion "$view")"
  check "$arch installed: Publisher" "the figmerg authors" "$(reg_value "$UNINSTALL_KEY" Publisher "$view")"
  # Run where it is (_?=), the uninstaller's exit code reaches whoever runs the command.
  check "$arch installed: UninstallString" "\"$dir\\uninstall.exe\" _?=$dir" \
    "$(reg_value "$UNINSTALL_KEY" UninstallString "$view")"
  check "$arch installed: QuietUninstallString" "\"$dir\\uninstall.exe\" /S _?=$dir" \
    "$(reg_value "$UNINSTALL_KEY" QuietUninstallString "$view")"
  local kib
  kib=$(reg_value "$UNINSTALL_KEY" EstimatedSize "$view")
  [[ $kib == - ]] && kib=0 # no value: the check fails rather than the script
  check "$arch installed: EstimatedSize in KiB" yes \
    "$(yes_no test $((kib * 1024)) -ge "$(du -scb "$unix_dir"/*.exe 2>/dev/null | tail -n 1 | cut -f1)")"
  local other
  for other in $VIEWS; do
    [[ $other == "$view" ]] ||
      check "$arch installed: one entry, none in the $other-bit registry view" absent "$(reg_exists "$UNINSTALL_KEY" "$other")"
  done
  # Its own record, and a sum the uninstaller still accepts: the uninstall cases run it.
  local record
  record=$(version_record "$unix_dir/uninstall.exe")
  check "$arch installed: the uninstaller's own description" "figmerg $version uninstaller ($arch)" \
    "$(record_value FileDescription "$record")"
  check "$arch installed: the uninstaller's own file name" uninstall.exe "$(record_value OriginalFilename "$record")"
  check "$arch installed: the verb's name" "Consolidate with figmerg" "$(reg_default "$VERB_KEY" "$NATIVE_VIEW")"
  check "$arch installed: the verb's command" "\"$dir\\figmerg.exe\" \"%1\"" "$(reg_default "$VERB_KEY\\command" "$NATIVE_VIEW")"
  # Every install here keeps the default: the folder on the PATH, once, whatever was there before.
  check_until "$arch installed: the folder at the end of the machine's PATH, once" "$SEED_PATH;$dir" machine_path
  check "$arch installed: the user's own PATH as it was" "$SEED_USER_PATH" "$(user_path)"
  check "$arch installed: the entry records what was appended to the PATH" ";$dir" \
    "$(reg_value "$UNINSTALL_KEY" PathAdded "$view")"
  check_until "$arch installed: a new console finds figmerg-cli on the PATH" "figmerg-cli $V" \
    new_console figmerg-cli --version
}

# Runs the verb's command line as Explorer does, with %1 standing for a mesh whose path holds a
# blank, and answers the run to its report: the output is the native tool's.
test_verb() {
  local arch=$1 command folder='C:\My Meshes' main
  command=$(reg_default "$VERB_KEY\\command" "$NATIVE_VIEW")
  mkdir -p "$(wine_unix_path "$folder")"
  cp "$SAMPLE" "$(wine_unix_path "$folder\\Scene One.obj")"
  printf '%s\r\n' "${command//%1/$folder\\Scene One.obj}" >"$(wine_unix_path 'C:\verb.bat')"
  (cd "$WINEPREFIX/drive_c" && exec "$WINE" cmd /c 'C:\verb.bat' >/dev/null 2>&1) &
  local pid=$!
  main=$(winctl wait FIGMERG "$WINE_WAIT" 2>/dev/null)
  local save mode report
  save=$(winctl wait "$SAVE_CAPTION" "$SETTLE_WAIT" 2>/dev/null)
  check_until "$arch verb: the save dialog proposes the name" "Scene Onecons.obj" \
    shown_text "$save" 0x47c ComboBoxEx32
  [[ -n $save ]] && winctl press "$save" 1
  mode=$(winctl wait "$MODE_CAPTION" "$SETTLE_WAIT" 2>/dev/null)
  check "$arch verb: the mode question" yes "$(yes_no test -n "$mode")"
  [[ -n $mode ]] && winctl press "$mode" 6
  report=$(winctl wait "$CREATED" "$SETTLE_WAIT" 2>/dev/null)
  check_until "$arch verb: the report names the output" 'C:\My Meshes\Scene Onecons.obj' \
    shown_text "$report" 0xffff Static
  [[ -n $report ]] && winctl press "$report" 1
  check "$arch verb: the output is the native tool's" same \
    "$(same_file "$WANT" "$(wine_unix_path "$folder\\Scene Onecons.obj")")"
  [[ -n $main ]] && winctl close "$main"
  wine_wait "$pid" "$SETTLE_WAIT" figmerg.exe 2>/dev/null
  (($? == 124)) && check "$arch verb: the program ends" yes "no: still running after ${SETTLE_WAIT}s, killed"
  rm -rf "$(wine_unix_path "$folder")" "$(wine_unix_path 'C:\verb.bat')"
}

# win_cmd LINE: runs LINE as cmd.exe would from a batch file, with the command line exactly as
# written (NSIS reads "_?=" only unquoted, blanks and all), and returns its exit code.
win_cmd() {
  printf '%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$(wine_unix_path 'C:\run.bat')"
  (cd "$WINEPREFIX/drive_c" && "$WINE" cmd /c 'C:\run.bat' >/dev/null 2>&1)
  local rc=$?
  rm -f "$(wine_unix_path 'C:\run.bat')"
  return "$rc"
}

# win_cmd_bg LINE: win_cmd in the background; its process in BG.
win_cmd_bg() {
  printf '%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$(wine_unix_path 'C:\run_bg.bat')"
  (cd "$WINEPREFIX/drive_c" && exec "$WINE" cmd /c 'C:\run_bg.bat' >/dev/null 2>&1) &
  BG=$! BG_NAME=
}

# start_bg PROGRAM ARGS...: starts a Windows program in the background; its process in BG, the
# program's file name in BG_NAME.
start_bg() {
  "$WINE" "$@" >/dev/null 2>&1 &
  BG=$! BG_NAME=${1##*[\\/]}
}

# finish_bg CASE: waits for the program started by start_bg and sets BG_STATUS to its exit code,
# or, still running after SETTLE_WAIT seconds, ends it and fails the case.
finish_bg() {
  wine_wait "$BG" "$SETTLE_WAIT" "$BG_NAME" 2>/dev/null
  BG_STATUS=$?
  ((BG_STATUS == 124)) && check "$1: the program ends" yes "no: still running after ${SETTLE_WAIT}s, killed"
}

# expect_question CASE CAPTION TEXT BUTTON: the box an installer or uninstaller shows, read and
# answered with BUTTON (2 Cancel, 4 Retry, 7 No).
expect_question() {
  local case=$1 box
  box=$(winctl wait "$2" "$SETTLE_WAIT" 2>/dev/null)
  check "$case: the box appears" yes "$(yes_no test -n "$box")$([[ -n $box ]] || winctl list | grep ' visible ' | tr '\n' ' ')"
  [[ -n $box ]] || return 1
  screenshot "release-${case//[^A-Za-z0-9]/_}" "$box"
  check_until "$case: the box's text" "$3" shown_text "$box" 0xffff Static
  winctl press "$box" "$4"
  winctl wait-gone "$box" "$SETTLE_WAIT" >/dev/null
}

# through_pages CAPTION: an interactive installer driven to its end by its default button (I
# Agree, Install, Close) on every page. Its window's caption is CAPTION and a blank. Sets
# BRANDING to the line at its bottom left.
through_pages() {
  local i main
  BRANDING=
  for ((i = 0; i < SETTLE_WAIT; i++)); do
    kill -0 "$BG" 2>/dev/null || return 0
    if main=$(winctl wait "$1 " 2 2>/dev/null); then
      [[ -n $BRANDING ]] || BRANDING=$(control_text "$(winctl show "$main")" 0x404 Static)
      winctl press "$main" 1
    fi
    sleep 1
  done
}

RUNNING_TEXT="figmerg is running. Close it, then choose Retry."

# With figmerg.exe running, the installer changes nothing: silently it ends with exit code 2,
# interactively it asks until the program is closed or the user cancels. Leaves this version
# installed.
test_while_running() {
  local arch=$1 setup=$2 before=$3 case="$1 install while figmerg runs" main
  start_bg "$WORK/zip-$arch/figmerg.exe"
  local program=$BG
  main=$(winctl wait FIGMERG "$WINE_WAIT" 2>/dev/null)
  check "$case: figmerg.exe started" yes "$(yes_no test -n "$main")"
  "$WINE" "$(wine_path "$setup")" /S >/dev/null 2>&1
  check "$case, silently: exit code 2" 2 "$?"
  check "$case, silently: nothing changed" "" "$(diff "$before" <(prefix_state))"
  start_bg "$(wine_path "$setup")"
  expect_question "$case" "figmerg $V Setup" "$RUNNING_TEXT" 2
  finish_bg "$case"
  check "$case, cancelled: exit code 2" 2 "$BG_STATUS"
  check "$case, cancelled: nothing changed" "" "$(diff "$before" <(prefix_state))"
  start_bg "$(wine_path "$setup")"
  local box
  box=$(winctl wait "figmerg $V Setup" "$SETTLE_WAIT" 2>/dev/null)
  winctl close "$main"
  wine_wait "$program" "$SETTLE_WAIT" figmerg.exe 2>/dev/null
  (($? == 124)) && check "$case: figmerg.exe ends when closed" yes "no: still running after ${SETTLE_WAIT}s, killed"
  check "$case, closed and retried: the box is still there" yes "$(yes_no test -n "$box")"
  [[ -n $box ]] && winctl press "$box" 4
  through_pages "figmerg $V Setup"
  finish_bg "$case"
  check "$case, closed and retried: exit code 0" 0 "$BG_STATUS"
  check "$arch installer: its own name and version at the bottom" "figmerg $V" "$BRANDING"
  local record
  record=$(version_record "$setup")
  check "$arch installer: its description" "figmerg $V setup ($arch)" "$(record_value FileDescription "$record")"
  check "$arch installer: its file name" "figmerg-$V-$arch-setup.exe" "$(record_value OriginalFilename "$record")"
  check_installed "$arch" "$V" "$WORK/zip-$arch"

}

# An older version over a newer one: refused silently unless /DOWNGRADE is given, and asked
# interactively. Leaves the newer version installed.
test_downgrade() {
  local arch=$1 setup=$2 newer=$3 case="$1 downgrade" view
  view=$(own_view "$arch")
  "$WINE" "$(wine_path "$setup")" /S >/dev/null 2>&1
  check "$case, silently: exit code 2" 2 "$?"
  check "$case, silently: the newer version stays" "$NEWER_V" "$(reg_value "$UNINSTALL_KEY" DisplayVersion "$view")"
  start_bg "$(wine_path "$setup")"
  expect_question "$case" "figmerg $V Setup" \
    "figmerg $NEWER_V is installed, newer than this $V. Replace it with the older version?" 7
  finish_bg "$case"
  check "$case, declined: exit code 2" 2 "$BG_STATUS"
  check "$case, declined: the newer version stays" "$NEWER_V" "$(reg_value "$UNINSTALL_KEY" DisplayVersion "$view")"
  run_setup "$setup" /S /DOWNGRADE
  check "$case, /S /DOWNGRADE: exit code 0" 0 "$?"
  check_installed "$arch" "$V" "$WORK/zip-$arch"
  install "$newer"
}

# The programs that hold a file of the installed figmerg while they run, and what the setup of
# another version and the uninstaller say then (DIR: the installation's folder). The setup knows
# figmerg itself by the mutex it holds, wherever it was started from; the uninstaller by the file
# it holds.
HOLDERS=(
  "figmerg.exe|figmerg is running. Close it, then choose Retry.|figmerg is running, so I can't remove DIR\figmerg.exe. Close it, then choose Retry."
  "figmerg-cli.exe|figmerg-cli is running, so I can't replace DIR\figmerg-cli.exe. Close it, then choose Retry.|figmerg-cli is running, so I can't remove DIR\figmerg-cli.exe. Close it, then choose Retry."
)

# hold PROGRAM DIR: starts PROGRAM (a row of HOLDERS) from DIR and waits until it runs: figmerg.exe
# until its window shows, figmerg-cli.exe reading a standard input that stays open until
# release_hold.
hold() {
  HOLD_NAME=$1
  HOLD_WINDOW=
  HOLD_FIFO=
  if [[ $1 == figmerg.exe ]]; then
    start_bg "$2\figmerg.exe"
    HOLD_PID=$BG
    HOLD_WINDOW=$(winctl wait FIGMERG "$WINE_WAIT" 2>/dev/null)
    [[ -n $HOLD_WINDOW ]]
    return
  fi
  HOLD_FIFO=$WORK/hold.fifo
  rm -f "$HOLD_FIFO" && mkfifo "$HOLD_FIFO"
  "$WINE" "$2\\$1" - <"$HOLD_FIFO" >/dev/null 2>&1 &
  HOLD_PID=$!
  exec 3>"$HOLD_FIFO"
  # Wine's tasklist lists nothing; the program runs once its .exe is mapped into a process.
  local i pid
  for ((i = 0; i < SETTLE_WAIT * 5; i++)); do
    for pid in $(pgrep -f "$1"); do
      grep -qiF "$1" "/proc/$pid/maps" 2>/dev/null && return 0
    done
    sleep 0.2
  done
  return 1
}

release_hold() {
  [[ -n $HOLD_WINDOW ]] && winctl close "$HOLD_WINDOW"
  [[ -n $HOLD_FIFO ]] && exec 3>&- && rm -f "$HOLD_FIFO"
  wine_wait "$HOLD_PID" "$SETTLE_WAIT" "$HOLD_NAME" 2>/dev/null
  (($? == 124)) && check "$HOLD_NAME ends when let go" yes "no: still running after ${SETTLE_WAIT}s, killed"
}

# With this version installed and a program holding one of its files, the setup of the newer
# version and the entry's uninstall commands, run as Windows runs them, change nothing: silently
# they end with exit code 2, interactively they name the program and end with 2 when cancelled.
test_held() {
  local arch=$1 newer=$2 dir view row program setup_text uninstall_text case state=$WORK/held-$1
  dir=$(install_dir "$arch")
  view=$(own_view "$arch")
  for row in "${HOLDERS[@]}"; do
    IFS='|' read -r program setup_text uninstall_text <<<"$row"
    case="$arch while $program runs"
    prefix_state >"$state"
    if ! hold "$program" "$dir"; then
      check "$case: $program started" yes no
      release_hold
      continue
    fi
    "$WINE" "$(wine_path "$newer")" /S >/dev/null 2>&1
    check "$case: the newer setup, silently: exit code 2" 2 "$?"
    unchanged_since "$state" "$case: the newer setup, silently"
    start_bg "$(wine_path "$newer")"
    expect_question "$case: the newer setup" "figmerg $NEWER_V Setup" "${setup_text//DIR/$dir}" 2
    finish_bg "$case: the newer setup"
    check "$case: the newer setup, cancelled: exit code 2" 2 "$BG_STATUS"
    unchanged_since "$state" "$case: the newer setup, cancelled"

    win_cmd "$(reg_value "$UNINSTALL_KEY" QuietUninstallString "$view")"
    check "$case: the entry's silent uninstall: exit code 2" 2 "$?"
    unchanged_since "$state" "$case: the entry's silent uninstall"
    win_cmd_bg "$(reg_value "$UNINSTALL_KEY" UninstallString "$view")"
    expect_question "$case: the entry's uninstall" "figmerg $V Uninstall" "${uninstall_text//DIR/$dir}" 2
    finish_bg "$case: the entry's uninstall"
    check "$case: the entry's uninstall, cancelled: exit code 2" 2 "$BG_STATUS"
    unchanged_since "$state" "$case: the entry's uninstall, cancelled"
    release_hold
  done
}

# A copy of figmerg run from another folder holds no installed file: the entry's silent uninstall
# goes ahead while it runs, and the copy runs on. Installs this version again afterwards.
test_portable_copy() {
  local arch=$1 setup=$2 case="$1 uninstall while a copy of figmerg runs elsewhere" view
  local copy='C:\Portable figmerg'
  view=$(own_view "$arch")
  mkdir -p "$(wine_unix_path "$copy")"
  cp "$WORK/zip-$arch/figmerg.exe" "$(wine_unix_path "$copy\figmerg.exe")"
  if ! hold figmerg.exe "$copy"; then
    check "$case: the copy started" yes no
    release_hold
    return
  fi
  win_cmd "$(reg_value "$UNINSTALL_KEY" QuietUninstallString "$view")"
  check "$case: the entry's silent uninstall: exit code 0" 0 "$?"
  check "$case: the folder goes" yes "$(yes_no gone_soon "$(wine_unix_path "$(install_dir "$arch")")")"
  check "$case: the copy still runs" yes "$(yes_no kill -0 "$HOLD_PID")"
  release_hold
  rm -rf "$(wine_unix_path "$copy")"
  install "$setup"
}

# One installer in a fresh prefix: install, check, the verb, uninstall back to the state before;
# then the upgrade: this version, then a newer one over it.
test_installer() {
  local arch=$1 setup=$DIST/figmerg-$V-$1-setup.exe
  runs "$arch" || return 0
  fresh_prefix || { check "$arch: start of Xvfb and Wine" yes no; return; }
  # Another program's verb and value on .obj, which the uninstall must leave alone.
  if [[ $arch == win64 ]]; then
    "$WINE" reg add "$ASSOC_KEY\\.obj\\shell\\other\\command" /ve /d 'other.exe "%1"' /f >/dev/null 2>&1
    "$WINE" reg add "$ASSOC_KEY\\.obj" /v PerceivedType /d model /f >/dev/null 2>&1
  fi
  set_machine_path "$SEED_PATH"
  set_user_path "$SEED_USER_PATH"
  prefix_state >"$WORK/before-$arch"

  test_while_running "$arch" "$setup" "$WORK/before-$arch"
  test_held "$arch" "$NEWER/figmerg-$NEWER_V-$arch-setup.exe"
  test_portable_copy "$arch" "$setup"
  test_verb "$arch"
  uninstall "$arch"
  prefix_state >"$WORK/after-$arch"
  check "$arch uninstall: every file, folder, shortcut and key it added is gone, nothing else" "" \
    "$(diff "$WORK/before-$arch" "$WORK/after-$arch")"

  install "$setup"
  install "$NEWER/figmerg-$NEWER_V-$arch-setup.exe"
  check_installed "$arch" "$NEWER_V" "$NEWER/zip-$arch"
  test_downgrade "$arch" "$setup" "$NEWER/figmerg-$NEWER_V-$arch-setup.exe"
  check_installed "$arch" "$NEWER_V" "$NEWER/zip-$arch"
  if [[ $arch == win32 && $WINE_PREFIX_ARCH == win64 ]]; then
    # The other architecture's installer of the same version takes the place of this one: one
    # figmerg remains. (This version's would be a downgrade, which a silent install refuses.)
    install "$NEWER/figmerg-$NEWER_V-win64-setup.exe"
    check_installed win64 "$NEWER_V" "$NEWER/zip-win64"
    check "win64 over win32: the 32-bit folder is gone" absent \
      "$([[ -e $(wine_unix_path "$(install_dir win32)") ]] && echo present || echo absent)"
    uninstall_interactive win64 "$NEWER_V"
  else
    uninstall_interactive "$arch" "$NEWER_V"
  fi
  check "$arch: after the upgrades, the entry's uninstall leaves the prefix as it found it" "" \
    "$(diff "$WORK/before-$arch" <(prefix_state))"
  [[ $arch == win64 ]] && test_path_cases "$arch" "$setup"
  wine_stop
}

# The machine's PATH around silent installs of this version and the uninstall by the entry's
# command: CASE|PATH BEFORE|INSTALLS|ADDED LATER|AFTER THE INSTALLS|AFTER THE UNINSTALL. A PATH is
# as machine_path shows it ("-": none; "same": the PATH before), DIR standing for the installation's
# folder and LONG<N> for a Path value of N characters. INSTALLS: each install's options, in turn,
# separated by commas. ADDED LATER: what the user appends to the Path before the uninstall.
PATH_CASES=(
  'no Path value before|-|/S||REG_EXPAND_SZ DIR|-'
  '/NOPATH leaves it out|REG_EXPAND_SZ C:\tools;%USERPROFILE%\bin|/S /NOPATH||same|same'
  'a REG_SZ Path stays REG_SZ|REG_SZ C:\tools|/S||REG_SZ C:\tools;DIR|REG_SZ C:\tools'
  'a separator at the end is kept|REG_EXPAND_SZ C:\tools;|/S||REG_EXPAND_SZ C:\tools;DIR|REG_EXPAND_SZ C:\tools;'
  "the user's own entry, in another case and with a backslash|REG_EXPAND_SZ c:\PROGRAM FILES\FIGMERG\;C:\tools|/S||same|same"
  "the user's own entry through a variable|REG_EXPAND_SZ C:\tools;%ProgramFiles%\figmerg|/S||same|same"
  'a reinstall appends it once|REG_EXPAND_SZ C:\tools|/S,/S||REG_EXPAND_SZ C:\tools;DIR|REG_EXPAND_SZ C:\tools'
  "an install with /NOPATH takes figmerg's entry off|REG_EXPAND_SZ C:\tools|/S,/S /NOPATH||same|same"
  "an entry the user added after figmerg's stays|REG_EXPAND_SZ C:\tools|/S|;D:\later|REG_EXPAND_SZ C:\tools;DIR|REG_EXPAND_SZ C:\tools;D:\later"
  'a long Path that still takes the folder|REG_EXPAND_SZ LONG990|/S||REG_EXPAND_SZ LONG990;DIR|REG_EXPAND_SZ LONG990'
  'a Path too long to take the folder is left alone|REG_EXPAND_SZ LONG1000|/S||same|same'
  'a Path too long to read whole is left alone|REG_EXPAND_SZ LONG1024|/S||same|same'
)

# long_path N: a Path value of N characters, of many entries.
long_path() {
  local path='C:\tools' i=0
  while ((${#path} < $1)); do
    path+=";C:\long\entry$((i++))"
  done
  echo "${path:0:$1}"
}

# path_row VALUE DIR: a PATH of a row of PATH_CASES, as machine_path shows it.
path_row() {
  local value=${1//DIR/$2}
  if [[ $value =~ LONG([0-9]+) ]]; then
    value=${value//${BASH_REMATCH[0]}/$(long_path "${BASH_REMATCH[1]}")}
  fi
  echo "$value"
}

test_path_cases() {
  local arch=$1 setup=$2 dir row case before installs later after_install after_uninstall options
  dir=$(install_dir "$arch")
  for row in "${PATH_CASES[@]}"; do
    IFS='|' read -r case before installs later after_install after_uninstall <<<"$row"
    before=$(path_row "$before" "$dir")
    [[ $after_install == same ]] && after_install=$before || after_install=$(path_row "$after_install" "$dir")
    [[ $after_uninstall == same ]] && after_uninstall=$before || after_uninstall=$(path_row "$after_uninstall" "$dir")
    set_machine_path "$before"
    check "PATH, $case: set up" "$before" "$(machine_path)"
    while IFS= read -r -d , options; do
      # shellcheck disable=SC2086 # the options are words
      run_setup "$setup" $options
      check "PATH, $case: install $options succeeds" 0 "$?"
    done <<<"$installs,"
    check_until "PATH, $case: after the install" "$after_install" machine_path
    [[ -z $later ]] || set_machine_path "$(machine_path)$later"
    win_cmd "$(reg_value "$UNINSTALL_KEY" QuietUninstallString "$(own_view "$arch")")"
    check "PATH, $case: the uninstall succeeds" 0 "$?"
    check_until "PATH, $case: after the uninstall" "$after_uninstall" machine_path
    check "PATH, $case: the user's own PATH as it was" "$SEED_USER_PATH" "$(user_path)"
    gone_soon "$(wine_unix_path "$dir")"
  done
  set_machine_path "$SEED_PATH"
}

# The installers of a newer version, for the upgrade: the same programs, packed as VERSION + 1.
make_newer() {
  local major minor patch
  IFS=. read -r major minor patch <<<"$VERSION"
  NEWER=$WORK/newer
  NEWER_V=$major.$minor.$((patch + 1))$SUFFIX
  "$ROOT/scripts/release.sh" --only win64,win32 --version "$major.$minor.$((patch + 1))" --dist "$NEWER" \
    >/dev/null 2>&1
  local arch
  for arch in win64 win32; do
    check "the newer $arch installer is made" yes "$(yes_no test -e "$NEWER/figmerg-$NEWER_V-$arch-setup.exe")"
    unzip -q "$NEWER/figmerg-$NEWER_V-$arch.zip" -d "$NEWER/zip-$arch"
  done
}

# The uninstaller as the installer of ARCH packs it, kept by the installer script and read without
# running it, so that the 32-bit one is checked where 32-bit code cannot run: its own version
# record, an integrity sum that still holds, and the rewriting script refusing a file whose sum
# does not.
test_uninstaller_record() {
  local arch=$1 kept=$WORK/uninstall-$1.exe
  makensis -V1 -DVERSION="$V" -DVERSION_QUAD="$VERSION.0" -DARCH="$arch" \
    -DFILES="$ROOT/build-release/stage/$arch" -DOUTFILE="$WORK/kept-$arch-setup.exe" \
    -DICON="$ROOT/build-release/$arch/figmerg.ico" -DKEEP_UNINSTALLER="$kept" \
    "$ROOT/packaging/figmerg.nsi" >"$WORK/kept-$arch.log" 2>&1
  check "$arch uninstaller: kept by the installer script" yes "$(yes_no test -s "$kept")"
  local record
  record=$(version_record "$kept")
  check "$arch uninstaller: its own description" "figmerg $V uninstaller ($arch)" "$(record_value FileDescription "$record")"
  check "$arch uninstaller: its own file name" uninstall.exe "$(record_value OriginalFilename "$record")"
  check "$arch uninstaller: the fixed version is the installer's" "$VERSION.0" "$(record_value fixed "$record")"
  check "$arch uninstaller: its integrity sum holds" yes "$(sum_holds "$kept")"
  cp "$kept" "$kept.spoilt"
  python3 - "$kept.spoilt" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(-1, 2)
    last = f.read(1)[0]
    f.seek(-1, 2)
    f.write(bytes([last ^ 0xFF]))
PY
  cp "$kept.spoilt" "$kept.before"
  local said status
  said=$(python3 "$ROOT/packaging/uninstaller_version.py" "$kept.spoilt" "FileDescription=x" 2>&1)
  status=$?
  check "$arch uninstaller record: a file with a spoilt sum is refused" \
    "1 uninstaller_version: the uninstaller's integrity sum is not where it was expected" "$status $said"
  check "$arch uninstaller record: the refused file is left as it was" same "$(same_file "$kept.before" "$kept.spoilt")"
}

# sum_holds FILE: whether an uninstaller's last four bytes are the CRC-32 of everything from its
# 512th byte up to them, which it checks when it starts.
sum_holds() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
print("yes" if struct.unpack("<I", data[-4:])[0] == zlib.crc32(data[512:-4]) else "no")
PY
}

# The programs' checks under Wine, in 64-bit prefixes: both ZIPs, both installers, and the 64-bit
# installer taking the 32-bit one's place. Then the 32-bit ZIP and installer once more as a
# 32-bit Windows runs them, in this script's 32-bit run.
windows_checks() {
  mkdir -p "$WINE_BIN"
  if ! wine_build version_probe.exe "$HERE/version_probe.cpp" -- -municode -lversion; then
    check "build of the version probe" yes no
  fi
  wine_build_all || check "build of the Wine test programs" yes no
  fresh_prefix || { check "start of Xvfb and Wine" yes no; return; }
  local arch
  for arch in "$@"; do
    test_zip "$arch"
    test_uninstaller_record "$arch"
  done
  wine_stop
  for arch in "$@"; do timed test_installer "$arch"; done
}

main() {
  [[ -x $CLI ]] || { check "the native tool $CLI is built" yes no; finish; return; }
  want_output
  if [[ -n ${FIGMERG_RELEASE_V:-} ]]; then
    VERSION=$FIGMERG_RELEASE_VERSION V=$FIGMERG_RELEASE_V DIST=$FIGMERG_RELEASE_DIST
    NEWER=$FIGMERG_RELEASE_NEWER NEWER_V=$FIGMERG_RELEASE_NEWER_V
    windows_checks win32
    finish
    return
  fi
  # The maintainer's own releases stay as they are: every run here writes to temporary folders.
  local own_dist
  own_dist=$(ls -l --time-style=full-iso "$ROOT/dist" 2>&1)
  timed run_release || { finish; return; }
  test_web_zip
  test_man_page
  test_cmake_install
  test_deb
  timed test_versions
  test_bad_arguments
  check "dist/ in the tree is left as it was" "$own_dist" "$(ls -l --time-style=full-iso "$ROOT/dist" 2>&1)"
  timed make_newer
  timed windows_checks win64 win32
  if runs win32; then
    # The packages under test are this run's: the run on a 32-bit Windows is told where they are.
    FIGMERG_RELEASE_VERSION=$VERSION FIGMERG_RELEASE_V=$V FIGMERG_RELEASE_DIST=$DIST \
      FIGMERG_RELEASE_NEWER=$NEWER FIGMERG_RELEASE_NEWER_V=$NEWER_V WINE_ARCH=win32 \
      WINE_PREFIX_ARCH=win32 FIGMERG_WIN_BUILD=$ROOT/build-win32 bash "$0" 2>&1 |
      sed 's/^/32-bit Windows: /'
    check "the checks on a 32-bit Windows" 0 "${PIPESTATUS[0]}"
  fi
  finish
}

main

# A private Windows desktop for GUI tests: its own Xvfb display and its own temporary Wine
# prefix, both ended when the sourcing script exits, however it exits.
# Source it, then:  wine_start; ...; winctl wait "caption"; screenshot name HWND; ...
# A console test needs no display: wine_start_console makes the prefix alone.
# wine_stop runs by itself on exit (it sets an EXIT trap; a script with its own EXIT trap
# should call wine_stop from it).
#
# Functions: wine_start, wine_start_console, wine_stop; wine_run PROGRAM ARGS (a Windows program
# in the prefix); winctl ARGS (the window driver; run it without arguments for its commands);
# screenshot NAME [HWND]; wine_path UNIX-PATH; wine_unix_path 'C:\...'; wine_wait PID [SECONDS
# [PROGRAM]] (a background job, with a deadline); wine_end PID [PROGRAM] (a job a failed check
# left running); wine_signal SIGNAL PID PROGRAM (as Ctrl-C in a terminal).
# What Wine's windows hold: a message box's text is its static control 0xffff and its buttons
# are their IDs (1 OK, 2 Cancel, 6 Yes, 7 No); the file dialogs' name box is control 0x47c; a box
# that a dialog opens is found with `winctl wait-owned DIALOG`. Menus of another process cannot be
# read, but `winctl command HWND ID` sends a menu command as a click on it would.
#
# The programs under test: every test script takes the build folder as its one optional
# argument, or FIGMERG_WIN_BUILD, or WINE_ARCH (win64 or win32) to test build-$WINE_ARCH; the
# folder's own programs decide the architecture when only the folder is given. A 64-bit build
# runs in a 64-bit prefix through the 64-bit loader, a 32-bit build in a 32-bit prefix through
# the 32-bit loader, as a 32-bit Windows runs it. The test's own helper programs are built for
# the same architecture.
#
# Knobs (environment): WINE_OUT, where screenshots go (default tests/wine/out/$WINE_ARCH);
# WINE_BIN, the folder holding winctl.exe (default $WINE_OUT/bin);
# WINE_WAIT, seconds to wait for any one window (default 60); WINE_DPI, the screen's dots per
# inch (default 96; 144 is what a laptop at 150 % scaling has); WINE_PREFIX_CACHE, a folder
# where the first prefix made of each architecture is kept for the next (see wine_make_prefix).

WINE_ENV_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINE_ROOT=$(cd "$WINE_ENV_DIR/../.." && pwd)

# The architecture of a Windows program, from the machine field of its PE header.
wine_arch_of() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [[ -n $pe ]] || return 1
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case $machine in
    8664) echo win64 ;;
    014c) echo win32 ;;
    *) return 1 ;;
  esac
}

FIGMERG_WIN_BUILD=${1:-${FIGMERG_WIN_BUILD:-}}
if [[ -z ${WINE_ARCH:-} && -n $FIGMERG_WIN_BUILD ]]; then
  WINE_ARCH=$(wine_arch_of "$FIGMERG_WIN_BUILD/figmerg-cli.exe")
fi
WINE_ARCH=${WINE_ARCH:-win64}
FIGMERG_WIN_BUILD=${FIGMERG_WIN_BUILD:-$WINE_ROOT/build-$WINE_ARCH}
# The scripts run programs from other folders: the build folder as a full path.
FIGMERG_WIN_BUILD=$(cd "$FIGMERG_WIN_BUILD" 2>/dev/null && pwd || echo "$FIGMERG_WIN_BUILD")
wine_built=$(wine_arch_of "$FIGMERG_WIN_BUILD/figmerg-cli.exe")
if [[ -n $wine_built && $wine_built != "$WINE_ARCH" ]]; then
  echo "wine_env: $FIGMERG_WIN_BUILD holds $wine_built programs, not $WINE_ARCH" >&2
  exit 2
fi
# WINE_PREFIX_ARCH=win64 with a 32-bit build runs it as a 64-bit Windows runs a 32-bit program
# (WoW64) instead; the 64-bit loader hands it to the 32-bit one.
WINE_PREFIX_ARCH=${WINE_PREFIX_ARCH:-$WINE_ARCH}
WINE_RUN_NAME=$WINE_ARCH
[[ $WINE_PREFIX_ARCH == "$WINE_ARCH" ]] || WINE_RUN_NAME=$WINE_ARCH-on-$WINE_PREFIX_ARCH
case $WINE_ARCH/$WINE_PREFIX_ARCH in
  win64/win64 | win32/win64) WINE=$(command -v wine64 || echo /usr/lib/wine/wine64) ;;
  win32/win32) WINE=/usr/lib/wine/wine ;;
  *)
    echo "wine_env: no $WINE_ARCH programs in a $WINE_PREFIX_ARCH prefix (WINE_ARCH and WINE_PREFIX_ARCH are win64 or win32)" >&2
    exit 2
    ;;
esac
export WINE_ARCH WINE_PREFIX_ARCH FIGMERG_WIN_BUILD

WINE_OUT=${WINE_OUT:-$WINE_ENV_DIR/out/$WINE_RUN_NAME}
WINE_BIN=${WINE_BIN:-$WINE_OUT/bin}
WINE_WAIT=${WINE_WAIT:-60}
WINESERVER_BIN=${WINESERVER_BIN:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
WINE_SCREEN=${WINE_SCREEN:-1024x768}

WINE_XVFB_PID=
WINE_TMP=

wine_log() { echo "wine_env: $*" >&2; }

# Picks the first display from :57 up whose lock file and socket are both absent, and retries
# the next one if another Xvfb won the race for it.
wine_start_xvfb() {
  local n
  for n in $(seq 57 199); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 "${WINE_SCREEN}x24" -nolisten tcp >"$WINE_TMP/xvfb.log" 2>&1 &
    WINE_XVFB_PID=$!
    local i
    for i in $(seq 100); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$WINE_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$WINE_XVFB_PID" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=:$n
      return 0
    fi
    wine_end "$WINE_XVFB_PID"
    WINE_XVFB_PID=
  done
  wine_log "no free X display"
  return 1
}

# The prefix's settings, in one registry file. Managed=N: without a window manager, Wine
# would wait about 2 s for every new window to be taken over. A virtual desktop (the GUI tests')
# makes Wine draw every window's frame and caption itself, so that the screenshots show what a
# user would see, even though Xvfb has no window manager.
wine_settings() {
  # The caption buttons' glyphs come from Marlett: Wine's own copy is found for other controls,
  # but the title bars draw their buttons as the letters "0 2 r" until the prefix lists it among
  # its fonts, as Windows does.
  local marlett=${WINE_MARLETT:-/usr/share/wine/fonts/marlett.ttf}
  [[ -f $marlett ]] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf"
  {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n'
    [[ -f $marlett ]] &&
      printf '\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\n"Marlett (TrueType)"="marlett.ttf"\n'
    if [[ -n ${WINE_DPI:-} ]]; then
      printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$WINE_DPI"
      printf '\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\n"LogPixels"=dword:%08x\n' "$WINE_DPI"
    fi
    [[ ${1:-} == desktop ]] &&
      printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n' &&
      printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="%s"\n' "$WINE_SCREEN"
  } >"$WINE_TMP/settings.reg"
  "$WINE" regedit /S "$(wine_path "$WINE_TMP/settings.reg")" >/dev/null 2>&1
}

# A fresh prefix every time: one made before 32-bit Wine was installed fails for every program.
wine_begin() {
  WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/figmerg-wine.XXXXXX") || return 1
  trap wine_stop EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$WINE_OUT"
  export WINEPREFIX=$WINE_TMP/prefix WINEARCH=$WINE_PREFIX_ARCH WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko: their installers would pop up dialogs and nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Ends the prefix's server and every process of the prefix, and waits until they are gone, at
# most WINE_WAIT seconds.
wine_server_end() {
  "$WINESERVER_BIN" -k 2>/dev/null
  timeout "$WINE_WAIT" "$WINESERVER_BIN" -w 2>/dev/null ||
    wine_log "the prefix's server still running after ${WINE_WAIT}s"
}

# Makes the prefix. wineboot has been seen to fail once in a while in a 64-bit prefix on a machine
# where 32-bit Wine is installed but cannot run, and to succeed in a fresh prefix: it gets a
# second try, unless its own loader cannot run here. What it said is shown now, since the folder
# goes at the end. With WINE_PREFIX_CACHE set (the test command sets it for its run), the first
# prefix of each architecture is kept there as wineboot left it, and later ones are copies of it:
# the same fresh prefix in seconds, where wineboot takes half a minute, and minutes emulated.
wine_make_prefix() {
  local kept=${WINE_PREFIX_CACHE:+$WINE_PREFIX_CACHE/$WINE_PREFIX_ARCH}
  if [[ -n $kept && -d $kept ]]; then
    wine_copy_prefix "$kept" "$WINEPREFIX" && return 0
    wine_log "the kept $WINE_PREFIX_ARCH prefix could not be copied; making one"
    rm -rf "$WINEPREFIX"
  fi
  local attempt why
  for attempt in 1 2; do
    if "$WINE" wineboot -i >"$WINE_TMP/wineboot.log" 2>&1; then
      [[ -n $kept ]] && wine_keep_prefix "$kept"
      return 0
    fi
    why=$(WINE32_LOADER=$WINE bash "$WINE_ENV_DIR/runs_32bit_code.sh") && why=
    wine_log "wineboot failed${why:+: $why}; it said:"
    tail -n 5 "$WINE_TMP/wineboot.log" | sed 's/^/  /' >&2
    [[ -z $why && $attempt == 1 ]] || return 1
    wine_log "once more, in a fresh prefix"
    wine_server_end
    rm -rf "$WINEPREFIX"
  done
}

# wine_copy_prefix FROM TO: a prefix's copy. Programs, libraries and code page tables are hard
# links, since Wine only ever reads them; every other file (the registry, win.ini) is a copy of
# its own, since Wine rewrites some of them in place. Where links cannot be made, a plain copy.
wine_copy_prefix() {
  if ! cp -al "$1" "$2" 2>/dev/null; then
    rm -rf "$2"
    cp -a "$1" "$2"
    return
  fi
  local file
  while IFS= read -r -d '' file; do
    cp -p "$file" "$file.own" && mv -f "$file.own" "$file" || return 1
  done < <(find "$2" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
    -o -iname '*.nls' -o -iname '*.vxd' -o -iname '*.cpl' -o -iname '*.ocx' -o -iname '*.acm' \
    -o -iname '*.ax' -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.manifest' \) -print0)
}

# wine_keep_prefix DIR: keeps the prefix just made as DIR, once its server has written the
# registry out. Another script may be keeping its own at the same time: the first to finish wins.
wine_keep_prefix() {
  wine_server_end
  local new=$1.new.$$
  mkdir -p "$(dirname "$1")"
  if wine_copy_prefix "$WINEPREFIX" "$new" && mv -T "$new" "$1" 2>/dev/null; then
    wine_log "kept the $WINE_PREFIX_ARCH prefix for this run's next ones"
  fi
  rm -rf "$new"
}

# wine_boot [desktop]: makes the prefix, then starts the server that keeps it.
wine_boot() {
  wine_make_prefix || return 1
  wine_settings "${1:-}"
  # The desktop that wineboot made is not virtual; only a fresh server makes the next one.
  wine_server_end
  # A persistent server keeps the prefix warm between the short-lived test programs.
  "$WINESERVER_BIN" -p
  # Wine's background processes (services, devices) write to the standard error of the program
  # that started them; started here, their messages, such as a page fault of ntoskrnl.exe at
  # shutdown, go to a log and not into what a test reads from its program.
  "$WINE" winepath -w / >"$WINE_TMP/services.log" 2>&1
  wine_log "$WINE_RUN_NAME, display ${DISPLAY:-none}, prefix $WINEPREFIX"
}

wine_start() {
  wine_begin && wine_start_xvfb && wine_boot desktop
}

# For console programs: the prefix without a display.
wine_start_console() {
  unset DISPLAY
  wine_begin && wine_boot
}

# Ends only what wine_start started: this prefix's wineserver and our own Xvfb.
wine_stop() {
  if [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-/nonexistent} ]]; then
    wine_server_end
  fi
  if [[ -n $WINE_XVFB_PID ]]; then
    wine_end "$WINE_XVFB_PID"
    WINE_XVFB_PID=
  fi
  if [[ -n $WINE_TMP && -d $WINE_TMP ]]; then
    rm -rf "$WINE_TMP"
    WINE_TMP=
  fi
}

# The Windows path of a Unix path, as the programs under test see it.
wine_path() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The Unix path of a path on the prefix's C: drive, given as C:\... or c:\....
wine_unix_path() {
  local p=${1#[Cc]:}
  echo "$WINEPREFIX/drive_c${p//\\//}"
}

# Runs a Windows program of the tests in the prefix, in the foreground.
wine_run() { "$WINE" "$@"; }

# The Unix processes of this prefix whose command line names PROGRAM (a file name): the program
# and, for a 32-bit program in a 64-bit prefix, the start.exe that the 64-bit loader hands it to
# the 32-bit one through, which passes no signal on.
wine_pids_of() {
  local name=$1 p env cmd
  for p in /proc/[0-9]*; do
    [[ ${p#/proc/} == "$$" || ${p#/proc/} == "$BASHPID" ]] && continue
    mapfile -d '' env 2>/dev/null <"$p/environ" || continue
    [[ " ${env[*]} " == *" WINEPREFIX=$WINEPREFIX "* ]] || continue
    mapfile -d '' cmd 2>/dev/null <"$p/cmdline" || continue
    [[ ${cmd[*]} == *"$name"* ]] && echo "${p#/proc/}"
  done
}

# wine_signal SIGNAL PID PROGRAM: sends SIGNAL where a terminal's Ctrl-C goes, to the process
# group of the job PID (started with `set -m`), and to every process of the prefix that runs
# PROGRAM, which is outside that group when Wine started it on the job's behalf.
wine_signal() {
  local sig=$1 pid=$2 name=$3 p
  kill -"$sig" -- "-$pid" 2>/dev/null || kill -"$sig" "$pid" 2>/dev/null
  for p in $(wine_pids_of "$name"); do kill -"$sig" "$p" 2>/dev/null; done
}

# wine_wait PID [SECONDS [PROGRAM]]: waits for the background job PID to end, at most SECONDS
# (default WINE_WAIT), and returns its exit status; past the deadline it says so, kills the job's
# process group and every process of the prefix that runs PROGRAM (a job's Windows program may
# run outside its group: see wine_signal), and returns 124.
wine_wait() {
  local pid=$1 seconds=${2:-$WINE_WAIT} name=${3:-} end state stat p
  end=$((SECONDS + seconds))
  while :; do
    # The state follows the command name, which is in parentheses and may hold blanks.
    state=
    read -r stat 2>/dev/null <"/proc/$pid/stat" && state=${stat##*) } && state=${state%% *}
    [[ -z $state || $state == Z ]] && break
    ((SECONDS < end)) || break
    sleep 0.1
  done
  if [[ -n $state && $state != Z ]]; then
    wine_log "process $pid${name:+ ($name)} still running after ${seconds}s: killed"
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    if [[ -n $name ]]; then
      for p in $(wine_pids_of "$name"); do kill -KILL "$p" 2>/dev/null; done
    fi
    wait "$pid" 2>/dev/null
    return 124
  fi
  wait "$pid"
}

# wine_end PID [PROGRAM]: ends a background job that a failed check left running, as `kill` would
# (SIGTERM), and waits for it; if it has not gone within WINE_END_WAIT seconds (default 10),
# wine_wait kills it.
wine_end() {
  kill "$1" 2>/dev/null
  wine_wait "$1" "${WINE_END_WAIT:-10}" "${2:-}" >/dev/null
}

# The driver ends with 0, 1 (its own failure, said on standard error) or 2 (usage); any other
# status is the loader failing to start it, which a loaded machine has been seen to do now and
# then: that is said, and tried again.
winctl() {
  local try rc
  for try in 1 2 3; do
    "$WINE" "$WINE_BIN/winctl.exe" "$@"
    rc=$?
    ((rc <= 2)) && return "$rc"
    wine_log "winctl $1 ended with status $rc (try $try)"
  done
  return "$rc"
}

# Saves the screen, or only the window HWND with its frame, as $WINE_OUT/NAME.png, once it has
# finished painting: two captures in a row the same, within WINE_SHOT_SETTLE seconds (default
# 10). Under emulation a dialog paints slowly: a second after it appears its buttons may still
# be black.
screenshot() {
  local name=$1 hwnd=${2:-} crop=() shot=$WINE_TMP/shot.ppm last=$WINE_TMP/shot-last.ppm i
  if [[ -n $hwnd ]]; then
    local x y w h
    read -r x y w h < <(winctl rect "$hwnd") && crop=(-crop "${w}x${h}+${x}+${y}" +repage)
  fi
  rm -f "$last"
  for ((i = 0; i < ${WINE_SHOT_SETTLE:-10} * 4; i++)); do
    import -display "$DISPLAY" -window root "${crop[@]}" "$shot" 2>/dev/null || break
    [[ -f $last ]] && cmp -s "$shot" "$last" && break
    mv "$shot" "$last"
    sleep 0.25
  done
  [[ -f $shot ]] || mv "$last" "$shot" 2>/dev/null
  convert "$shot" "$WINE_OUT/$name.png" 2>/dev/null || wine_log "screenshot $name failed"
  rm -f "$shot" "$last"
}

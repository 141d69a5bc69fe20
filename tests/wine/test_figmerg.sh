#!/bin/bash
# figmerg.exe end to end under Wine, used as a person uses it: started with a path, started idle
# and given a file through the menu's open dialog or a drop, answered through the real dialogs
# and boxes. Every output file is compared byte for byte with figmerg-cli's output for the same
# input and mode, and every box is read: caption, text, buttons, icon and owner. The window during
# a run is seen at 144 dots per inch too, in a prefix of its own.
# Prints one line per check and a last line "N passed, N failed"; exits non-zero on a failure.
# Screenshots of the main window and of every dialog and box go to tests/wine/out/;
# FIGMERG_UPDATE_DOCS=1 also refreshes docs/main-window.png, the README's picture.
#   tests/wine/test_figmerg.sh [BUILD_DIR]     (default build-win64; see wine_env.sh)
# Knobs: FIGMERG_CLI (default build/figmerg-cli); FIGMERG_ONLY (the names of the test functions
# to run, blank-separated; default all); FIGMERG_BIG_SIZE (the long run's input, default 12G,
# sparse).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
source "$HERE/wine_env.sh"
source "$HERE/checks.sh"
source "$HERE/build_wine_tests.sh"

WIN_BUILD=$FIGMERG_WIN_BUILD
FIGMERG=$WIN_BUILD/figmerg.exe
# The same program with a drop hook: a drop handle cannot be made in another process.
FIGMERG_TEST=$WIN_BUILD/figmerg-test.exe
CLI=${FIGMERG_CLI:-$ROOT/build/figmerg-cli}

OPEN_CAPTION="file to read .OBJ mesh from?"
SAVE_CAPTION="file to output consolidated .OBJ mesh to?"
MODE_CAPTION="figmerg"
STOP_QUESTION="stop consolidating? the old file stays as it was"
STOPPED="I stopped consolidating: the old file stays as it was"
STOP_QUESTION_NEW="stop consolidating? nothing will be written"
STOPPED_NOTHING="I stopped consolidating: nothing was written"
COPY_WRITTEN="the copy I wrote:"
MODE_TEXT="consolidate all model parts (yes), or only human parts (no)?"
CREATED="I have created this .OBJ mesh file"
NOT_POSER="this file weren't exported by Poser, or it ain't a mesh file"
NOT_OBJ="this is not an .OBJ file"
CANT_READ="I can't read this file"
CANT_WRITE="I can't write this file"
TOO_LONG="this path is too long"
READING="reading this file"
ONE_AT_A_TIME="one file at a time please"
HELP_CAPTION="figmerg help"
HELP_TEXT='In a 3D graphics .OBJ file which was exported by Poser in "each body part as a group" mode, consolidate each Poser model into one group. You can choose to operate on all the models, or only on those groups which have the names of usual parts of Poser human models. This program will accept drag-and-drop.\n\nversion '"$(cat "$FIGMERG_WIN_BUILD/generated/version.txt" 2>/dev/null)"
# Long enough for a box or dialog that was going to come to have come.
SETTLE=1.5
# Windows that appear inside a program that is already up come quickly; a fresh start may not.
STEP_WAIT=20

SHOTS=0

# Numbered so that the screenshots list in the order they were taken.
shot() {
  SHOTS=$((SHOTS + 1))
  local name
  name=$(printf 'figmerg-%02d-%s' "$SHOTS" "$(tr -cs 'A-Za-z0-9' '_' <<<"$1" | sed 's/_$//')")
  screenshot "$name" "${2:-}"
  LAST_SHOT=$WINE_OUT/$name.png
}

# ---- the program under test ------------------------------------------------------------------

PROG_PID=
PROG_NAME=
MAIN=
WPID=
WIN=
EXIT_STATUS=

# program_start CASE FOLDER EXE ARGS...: starts the program in the Windows folder FOLDER and
# waits for its main window.
program_start() {
  local case=$1 folder=$2
  shift 2
  (cd "$(wine_unix_path "$folder")" && exec "$WINE" "$@" >/dev/null 2>&1) &
  PROG_PID=$!
  PROG_NAME=${1##*[\\/]}
  MAIN=$(winctl wait FIGMERG "$WINE_WAIT" 2>/dev/null)
  WPID=
  if [[ -z $MAIN ]]; then
    check "$case: main window appears" yes no
    program_abandon
    return 1
  fi
  WPID=$(winctl pid "$MAIN")
}

# Sets EXIT_STATUS to the program's exit status, or to "running" if it has not ended in time
# (it is killed then).
program_wait() {
  wine_wait "$PROG_PID" "$STEP_WAIT" "$PROG_NAME"
  EXIT_STATUS=$?
  ((EXIT_STATUS == 124)) && EXIT_STATUS=running
}

# Ends a program that a failed check left running, by the id of the process started here.
program_kill() {
  kill -0 "$PROG_PID" 2>/dev/null && wine_end "$PROG_PID" "$PROG_NAME"
  PROG_PID=
}

# program_exit CASE HOW: ends the program as a user would, by "e&xit" (menu), by WM_CLOSE
# (close) or by the close box on the frame (sys), and checks that it ends with exit code 0.
program_exit() {
  local case=$1 how=$2 label
  case $how in
    menu) winctl command "$MAIN" 262 && label="e&xit" ;;
    close) winctl close "$MAIN" && label=WM_CLOSE ;;
    sys) winctl sys "$MAIN" close && label="the close box" ;;
  esac
  program_wait
  check "$case: closed by ${label:-$how}, the process ends with exit code 0" 0 "$EXIT_STATUS"
  [[ $EXIT_STATUS == running ]] && program_kill
  PROG_PID=
}

# A case that cannot go on ends its program however it can.
program_abandon() {
  [[ -n $PROG_PID ]] || return 0
  program_kill
}

# The captions of the program's visible top-level windows, sorted, joined by "|".
program_windows() {
  winctl list | awk -v pid="$WPID" '$2 == pid && $3 == "visible" { sub(/^[^"]*"/, ""); sub(/"$/, ""); print }' |
    LC_ALL=C sort | paste -sd'|'
}

# The program shows its main window and nothing else: once the last window has gone (which a busy
# machine may be slow about), and still after a while, when a window that was to come has come.
check_idle() {
  local polls
  for ((polls = 0; polls < CHECK_DEADLINE * 5; polls++)); do
    [[ $(program_windows) == FIGMERG ]] && break
    sleep 0.2
  done
  sleep "$SETTLE"
  check "$1: nothing but the main window is shown" FIGMERG "$(program_windows)"
}

# dialog_field HWND ID CLASS: the text of one control of a dialog.
dialog_field() { shown_text "$@"; }

# A box's visible buttons and whether it shows an icon: "&Yes|&No|none".
buttons_and_icon() {
  local buttons
  buttons=$(winctl show "$1" | awk '$2 == "Button" && $3 == "visible" { sub(/^[^"]*"/, ""); sub(/"$/, ""); print }' | paste -sd'|')
  echo "$buttons|$(winctl icon "$1")"
}

state_word() { winctl state "$1" | cut -d' ' -f"$2"; }

# A window's top-left corner on the screen: "X Y".
top_left() { winctl rect "$1" | cut -d' ' -f1,2; }

# ---- windows ---------------------------------------------------------------------------------

# await CASE CAPTION [SECONDS]: sets WIN to the visible window so captioned (or with the caption
# cut to fit the screen), or fails the case.
# A window may come late on a loaded machine (an open dialog has been seen to take longer than
# STEP_WAIT once in a thousand steps): it gets the wait a second time, and coming late is logged
# with a picture of the screen; never coming fails the case.
await() {
  local wait=${3:-$STEP_WAIT} began=$SECONDS said=$WINE_TMP/await.err
  WIN=$(winctl wait-cut "$2" "$wait" 2>"$said")
  if [[ -z $WIN ]]; then
    shot "$1: not there after $wait s"
    WIN=$(winctl wait-cut "$2" "$wait" 2>/dev/null)
    [[ -n $WIN ]] && wine_log "$1: came only after $((SECONDS - began)) s; the first wait said: $(tr '\n' ' ' <"$said")"
  fi
  [[ -n $WIN ]] && return 0
  check "$1 appears" yes "no; shown: $(program_windows)"
  return 1
}

# The buttons and icon that a box's style gives it.
style_of() {
  case $1 in
    ok) echo "OK|none" ;;
    warning) echo "OK|icon" ;;
    yesno) echo "&Yes|&No|none" ;;
  esac
}

# check_box CASE HWND CAPTION TEXT STYLE OWNER: STYLE is ok (MB_OK), warning
# (MB_ICONEXCLAMATION) or yesno (MB_YESNO). A text too wide for the screen may be shown in more
# lines, and a caption too wide for it cut with "..."; the box lies across the screen's width,
# whatever it shows.
check_box() {
  local case=$1 box=$2 caption=$3 text=$4 style=$5 owner=$6
  check_until "$case: caption" "\"$caption\"" cut_caption "$box" "$caption"
  check_until "$case: text" "$text" shown_unwrapped "$box" 0xffff Static "$text"
  check_until "$case: on the screen" yes on_screen "$box"
  check_until "$case: buttons and icon" "$(style_of "$style")" buttons_and_icon "$box"
  check_until "$case: owner" "$owner" winctl owner "$box"
  shot "$case" "$box"
}

# expect_box CASE CAPTION TEXT STYLE [BUTTON]: the next box, owned by the main window, read and
# answered.
expect_box() {
  local case=$1 caption=$2 text=$3 style=$4 button=${5:-1}
  await "$case" "$caption" || return 1
  local box=$WIN
  check_box "$case" "$box" "$caption" "$text" "$style" "$MAIN"
  winctl press "$box" "$button"
  winctl wait-gone "$box" "$STEP_WAIT" >/dev/null
}

# check_dialog CASE HWND CAPTION FOLDER NAME: a file dialog owned by the main window, showing
# FOLDER (its last component; "-" leaves it unchecked) and NAME in its name box.
check_dialog() {
  local case=$1 dialog=$2 caption=$3 folder=$4 name=$5
  check_until "$case: caption" "\"$caption\"" quoted_caption "$dialog"
  [[ $folder == - ]] || check_until "$case: folder shown" "$folder" shown_text "$dialog" 0x471 ComboBox
  check_until "$case: name shown" "$name" shown_text "$dialog" 0x47c ComboBoxEx32
  check_until "$case: owner" "$MAIN" winctl owner "$dialog"
  shot "$case" "$dialog"
}

# expect_save CASE FOLDER NAME: the save dialog with its proposal; leaves it open in WIN.
expect_save() {
  await "$1: save dialog" "$SAVE_CAPTION" || return 1
  check_dialog "$1: save dialog" "$WIN" "$SAVE_CAPTION" "$2" "$3"
}

press_and_wait_gone() {
  winctl press "$1" "$2"
  winctl wait-gone "$1" "$STEP_WAIT" >/dev/null
}

# save_over PATH: PATH typed into the save dialog in WIN and saved; the dialog may ask before it
# replaces a file that exists, and is told yes.
save_over() {
  local ask
  winctl set "$WIN" 0x47c "$1"
  winctl press "$WIN" 1
  if ask=$(winctl wait-owned "$WIN" 3 2>/dev/null); then
    winctl press "$ask" 6
  fi
}

# big_run_to CASE PATH: the big input started from the command line and its output saved over
# PATH, up to the mode question; on a failure the program is abandoned and this returns 1.
big_run_to() {
  program_start "$1" "$ROOT_FOLDER" "$FIGMERG" "$BIG_INPUT" || return
  expect_save "$1" Meshes Bigcons.obj || { program_abandon; return 1; }
  save_over "$2"
}

# menu_open CASE PATH: the menu's command, then PATH typed into its open dialog and opened.
menu_open() {
  winctl command "$MAIN" 256
  await "$1: open dialog" "$OPEN_CAPTION" || return 1
  winctl set "$WIN" 0x47c "$2"
  press_and_wait_gone "$WIN" 1
}

# answer_mode CASE yes|no: the mode question, which has no owner and so leaves the main window
# enabled, read and answered.
answer_mode() {
  local case="$1: mode question" answer=$2
  await "$case" "$MODE_CAPTION" || return 1
  local box=$WIN
  check_box "$case" "$box" "$MODE_CAPTION" "$MODE_TEXT" yesno 0x0
  check_until "$case: the main window stays enabled" enabled state_word "$MAIN" 2
  # A click on the maximised window brings it to the top; the question must stay in front.
  check_until "$case: kept on top" topmost winctl topmost "$box"
  winctl raise "$MAIN"
  sleep 0.3
  check_until "$case: in front of the main window after it was brought to the top" above winctl above "$box" "$MAIN"
  if [[ $answer == yes ]]; then
    press_and_wait_gone "$box" 6
  else
    press_and_wait_gone "$box" 7
  fi
}

# ---- files -----------------------------------------------------------------------------------

# A Poser export with body-part groups of figures N and N+1 and a prop of figure N+2, in mixed
# line ends, with the group lines that must stay (no colon, a capital G, a tab), a line and a
# group line longer than a read, and no line end after the last line.
poser_export() {
  local a=$2 b=$(($2 + 1)) c=$(($2 + 2))
  {
    printf '# Poser export, each body part as a group\r\nmtllib scene.mtl\n'
    printf 'g hip:%s\r\nusemtl Skin\r\nv 0.1 0.2 0.3\r\nv 0.4 0.5 0.6\nf 1 2 3\r\n' "$a"
    printf 'g lThigh:%s\nvt 0.5 0.5\r\nf 1/1 2/1 3/1\n' "$a"
    printf 'g Head:%s\r\nf 1 2 3\r\n' "$b"
    printf 'g Box_1:%s\r\nusemtl Wood\r\nf 3 2 1\r\n' "$c"
    printf 'g hip\r\nG chest:%s\r\ng\thip:%s\r\n' "$a" "$a"
    printf '# %s\r\n' "$(printf 'c%.0s' $(seq 300))"
    printf 'g rThigh:%s%s\r\n' "$b" "$(printf 'x%.0s' $(seq 280))"
    printf 'g chest:%s' "$b"
  } >"$1"
}

# A mesh with no group line that could be rewritten.
plain_mesh() {
  printf '# plain mesh\r\nv 0 0 0\r\nv 1 0 0\nv 0 1 0\r\ng default\r\nf 1 2 3\r\n' >"$1"
}

# Sets EXPECTED to figmerg-cli's output for SOURCE in MODE (all or human).
expected_output() {
  local source=$1 mode=$2 key options
  key=$(sha1sum "$source" | cut -c1-16)
  EXPECTED=$WINE_TMP/expected/$key-$mode.obj
  [[ -e $EXPECTED ]] && return
  mkdir -p "$WINE_TMP/expected"
  # MODE is all or human, with "+objects" for object lines.
  options=("--${mode%+objects}")
  [[ $mode == *+objects ]] && options+=(--objects)
  "$CLI" "${options[@]}" -o "$EXPECTED" "$source" >/dev/null 2>&1
}

# check_output CASE OUTPUT SOURCE MODE: OUTPUT (a Windows path) holds exactly what figmerg-cli
# writes for SOURCE (a Windows path, or a Unix path) in MODE (all or human, +objects for object
# lines).
check_output() {
  local case=$1 output source=$3 mode=$4 got
  output=$(wine_unix_path "$2")
  [[ $source == [Cc]:* ]] && source=$(wine_unix_path "$source")
  expected_output "$source" "$mode"
  if [[ ! -e $output ]]; then
    got=missing
  elif cmp -s "$EXPECTED" "$output"; then
    got=identical
  else
    got=different
  fi
  check "$case: output is figmerg-cli --$mode's" identical "$got"
}

# The names in a Windows folder, sorted, joined by "|".
listing() { ls -A "$(wine_unix_path "$1")" | LC_ALL=C sort | paste -sd'|'; }

# listing_with BEFORE NAME: a listing that BEFORE was, with NAME added.
listing_with() { { tr '|' '\n' <<<"$1"; echo "$2"; } | grep -v '^$' | LC_ALL=C sort -u | paste -sd'|'; }

ROOT_FOLDER='C:\'
M='C:\Meshes'
LONG_DIR='C:\DeepMeshFolder'$(printf 'X%.0s' $(seq 84))'\PoserExports'$(printf 'Y%.0s' $(seq 77))
LONG_INPUT="$LONG_DIR\\Long.OBJ"
# 255 bytes, the most the input buffer holds.
FULL_DIR="$M\\$(printf 'D%.0s' $(seq 120))"
FULL_INPUT="$FULL_DIR\\$(printf 'N%.0s' $(seq 120)).obj"
PROGRAM_DIR='C:\Program Files\fig merg'
# A tidy folder for the README's picture.
SCENES='C:\Poser Exports'
# The longest path the program takes, in UTF-16 units (MAX_PATH less its NUL), and the most
# bytes its box of a refused path shows (three bytes a unit, less the NUL).
MAX_UNITS=259
SHOWN_BYTES=$((MAX_UNITS * 3))

# The UTF-16 units of a text.
units() { printf %s "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c | awk '{ print $1 / 2 }'; }

# long_path CHAR UNITS [ENDING]: a path under $M of exactly UNITS UTF-16 units, ending in ENDING
# (default .obj), in folders of 60 CHARs (short enough in bytes for any Linux file system); an
# "x" makes up a unit that CHAR, a surrogate pair, cannot.
long_path() {
  local char=$1 want=$2 ending=${3:-.obj} path=$M per left fill name i folder=
  per=$(units "$char")
  for ((i = 0; i < 60; i++)); do folder+=$char; done
  for (( ; ; )); do
    left=$((want - $(units "$path") - 1))
    ((left > 60 * per + ${#ending})) || break
    path+="\\$folder"
  done
  fill=$((left - $(units "$ending")))
  name=
  ((fill % per)) && name=x && fill=$((fill - 1))
  for ((i = 0; i < fill / per; i++)); do name+=$char; done
  echo "$path\\$name$ending"
}

# An ASCII path one UTF-16 unit too long.
TOO_LONG_ASCII=$(long_path L $((MAX_UNITS + 1)))
# Names whose last four bytes are not the file's own four characters.
HANZI_NAME="$M\\模型"
SHORT_IN_FOLDER="$M\\ab\\xy"
# A long run: a sparse export of many gigabytes, written to a link to /dev/null.
BIG_INPUT="$M\\Big.obj"
BIG_SIZE=${FIGMERG_BIG_SIZE:-12G}
SINK="$M\\sink.obj"
# A folder that tells case apart, as every folder under Wine does: two files whose names differ
# only in case, with different content.
CASED='C:\Cased'

make_fixtures() {
  local d
  for d in "$M" 'C:\My Meshes' 'C:\Work' 'C:\Other' "$LONG_DIR" "$FULL_DIR" "$PROGRAM_DIR" \
    "$SCENES" "${TOO_LONG_ASCII%\\*}" "$M\\ab" "$CASED"; do
    mkdir -p "$(wine_unix_path "$d")"
  done
  local f
  for f in "$M\\Fig.obj" "$M\\Scene.OBJ" "$M\\café-测试.obj" "$M\\notes.txt" \
    'C:\My Meshes\Fig Two.obj' "$LONG_INPUT" "$FULL_INPUT" 'C:\Work\rel.obj' \
    "$SCENES\Scene.OBJ" "$SCENES\Crowd.obj" "$TOO_LONG_ASCII" \
    "$HANZI_NAME" "$SHORT_IN_FOLDER"; do
    poser_export "$(wine_unix_path "$f")" 1
  done
  # Other content, so that an output made from the wrong file shows.
  poser_export "$(wine_unix_path "$M\\Other.obj")" 7
  poser_export "$(wine_unix_path 'C:\Other\rel.obj')" 4
  plain_mesh "$(wine_unix_path "$M\\plain.obj")"
  poser_export "$(wine_unix_path "$CASED\\Fig.obj")" 1
  poser_export "$(wine_unix_path "$CASED\\fig.obj")" 7
  cp "$FIGMERG" "$(wine_unix_path "$PROGRAM_DIR\\figmerg.exe")"
  local big
  big=$(wine_unix_path "$BIG_INPUT")
  printf 'g hip:1\r\nv 1 2 3\r\n' >"$big"
  truncate -s "$BIG_SIZE" "$big"
  ln -s /dev/null "$(wine_unix_path "$SINK")"
}

# The comparisons below can only tell a right output from a wrong one if the modes differ.
check_fixtures() {
  local fig all human other
  fig=$(wine_unix_path "$M\\Fig.obj")
  expected_output "$fig" all
  all=$EXPECTED
  expected_output "$fig" human
  human=$EXPECTED
  expected_output "$(wine_unix_path "$M\\Other.obj")" all
  other=$EXPECTED
  check "fixture: all and human outputs differ" yes "$(cmp -s "$all" "$human" && echo no || echo yes)"
  check "fixture: the human output differs from the input" yes "$(cmp -s "$human" "$fig" && echo no || echo yes)"
  check "fixture: another export gives another output" yes "$(cmp -s "$all" "$other" && echo no || echo yes)"
  check "fixture: the long paths have 200 and 255 bytes" "200 255" "${#LONG_INPUT} $(printf %s "$FULL_INPUT" | wc -c)"
  check "fixture: the path too long has 260 units" 260 "$(units "$TOO_LONG_ASCII")"
}

# ---- started with a path ---------------------------------------------------------------------

# The run starts at the first paint, before the message loop: the save dialog comes up by itself
# over the disabled, maximised main window, proposing the input's name with its last four
# characters replaced by "cons.obj". Later paints start no second run.
test_command_line_run() {
  local case="command line" before
  before=$(listing "$M")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$M\\Fig.obj" || return
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  local save=$WIN
  check_until "$case: main window under the dialog" "visible disabled maximized menu" winctl state "$MAIN"
  shot "$case: main window with its save dialog"
  check_until "$case: the maximised window's top-left corner" "-4 -4" top_left "$MAIN"
  press_and_wait_gone "$save" 1
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" 'C:\Meshes\Figcons.obj' ok || { program_abandon; return; }
  check_output "$case" "$M\\Figcons.obj" "$M\\Fig.obj" all
  check "$case: the folder holds the output and nothing else new" "$(listing_with "$before" Figcons.obj)" "$(listing "$M")"
  check_idle "$case: after the run"
  shot "$case: idle main window"
  # Each step once the window has taken the last; the restored window is checked below.
  winctl sys "$MAIN" minimize
  wait_until minimized state_word "$MAIN" 3
  winctl sys "$MAIN" restore
  wait_until maximized state_word "$MAIN" 3
  winctl repaint "$MAIN"
  check_idle "$case: later paints start no second run"
  check_until "$case: restored maximised" "visible enabled maximized menu" winctl state "$MAIN"
  program_exit "$case" menu
}

# Started with a path in one folder, the save dialog browsed to another: the input is still the
# start-up folder's file, not the other folder's file of the same name.
test_relative_path() {
  local case="relative command-line path"
  program_start "$case" 'C:\Work' "$FIGMERG" rel.obj || return
  expect_save "$case" Work relcons.obj || { program_abandon; return; }
  local save=$WIN
  # Typing a folder and pressing Save browses into it, as it does on Windows.
  winctl set "$save" 0x47c 'C:\Other'
  winctl press "$save" 1
  check_until "$case: the dialog went to the other folder" Other dialog_field "$save" 0x471 ComboBox
  winctl set "$save" 0x47c 'C:\Other\RelOut.obj'
  press_and_wait_gone "$save" 1
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" 'C:\Other\RelOut.obj' ok || { program_abandon; return; }
  check_output "$case: read from the start-up folder" 'C:\Other\RelOut.obj' 'C:\Work\rel.obj' all
  check_idle "$case: after the run"
  program_exit "$case" close
}

# Command-line runs from the argument to the report, one row each:
#  case|exit by|argument|second argument|warning text|folder shown|name shown|answer|
#  report caption|report text|output|source|mode
# The output is a Windows path in the case it has on disk, the case the dialog showed; "-" means
# none may appear. The report text "=out" stands for the output path; "{nl}" for a line break.
CMDLINE_CASES=(
  "quoted path with a blank and a second argument|close|C:\\My Meshes\\Fig Two.obj|$M\\Other.obj||My Meshes|Fig Twocons.obj|no|$CREATED|=out|C:\\My Meshes\\Fig Twocons.obj|C:\\My Meshes\\Fig Two.obj|human"
  "non-ASCII path|sys|$M\\café-测试.obj|||Meshes|café-测试cons.obj|yes|$CREATED|=out|$M\\café-测试cons.obj|$M\\café-测试.obj|all"
  "200-character path|menu|$LONG_INPUT|||$(basename "${LONG_DIR//\\//}")|Longcons.obj|no|$CREATED|=out|$LONG_DIR\\Longcons.obj|$LONG_INPUT|human"
  "255-byte path|menu|$FULL_INPUT|||$(basename "${FULL_DIR//\\//}")|$(printf 'N%.0s' $(seq 120))cons.obj|yes|$CREATED|=out|$FULL_DIR\\$(printf 'N%.0s' $(seq 120))cons.obj|$FULL_INPUT|all"
  "not an .OBJ name|menu|$M\\notes.txt||$M\\notes.txt|Meshes|notescons.obj|yes|$CREATED|=out|$M\\notescons.obj|$M\\notes.txt|all"
  "file without groups|menu|$M\\plain.obj|||Meshes|plaincons.obj|yes|$NOT_POSER|$M\\plain.obj{nl}{nl}$COPY_WRITTEN{nl}$M\\plaincons.obj|$M\\plaincons.obj|$M\\plain.obj|all"
  "name whose last four bytes cut a character|menu|$HANZI_NAME||$HANZI_NAME|Meshes|模型cons.obj|yes|$CREATED|=out|$M\\模型cons.obj|$HANZI_NAME|all"
  "short name in a folder|menu|$SHORT_IN_FOLDER||$SHORT_IN_FOLDER|ab|xycons.obj|yes|$CREATED|=out|$M\\ab\\xycons.obj|$SHORT_IN_FOLDER|all"
)

run_command_line_case() {
  local case how arg arg2 warning folder name answer caption text output source mode
  IFS='|' read -r case how arg arg2 warning folder name answer caption text output source mode <<<"$1"
  local out_folder=${output%\\*} out_name=${output##*\\} style=warning before
  [[ $output == - ]] && out_folder=${source%\\*} out_name=${source##*\\}
  [[ $caption == "$CREATED" ]] && style=ok
  [[ $text == =out ]] && text=$output
  # A failure box tells the path, an empty line and the system's reason; the window driver shows
  # a line break as \n.
  text=${text//\{nl\}/\\n}
  before=$(listing "$out_folder")
  local args=("$arg")
  [[ -n $arg2 ]] && args+=("$arg2")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "${args[@]}" || return
  if [[ -n $arg2 ]]; then
    expect_box "$case: the second path is named" "$ONE_AT_A_TIME" "$arg2" warning || { program_abandon; return; }
  fi
  if [[ -n $warning ]]; then
    expect_box "$case: warning" "$NOT_OBJ" "$warning" warning || { program_abandon; return; }
  fi
  expect_save "$case" "$folder" "$name" || { program_abandon; return; }
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" "$answer" || { program_abandon; return; }
  # The write ends with a flush to disk, which a busy machine may take long over.
  await "$case: report" "$caption" "$WINE_WAIT" || { program_abandon; return; }
  expect_box "$case: report" "$caption" "$text" "$style" || { program_abandon; return; }
  if [[ $output == - ]]; then
    check "$case: no output file, nothing left in the folder" "$before" "$(listing "$out_folder")"
  else
    check_output "$case" "$output" "$source" "$mode"
    check "$case: the folder holds the output and nothing else new" "$(listing_with "$before" "$out_name")" "$(listing "$out_folder")"
  fi
  if [[ -n $arg2 ]]; then
    # Where a run of it would have put its output.
    local unused name2=${arg2##*\\}
    unused=$(wine_unix_path "${arg2%\\*}\\${name2%????}cons.obj")
    check "$case: the second argument is not run" absent "$([[ -e $unused ]] && echo present || echo absent)"
  fi
  check_idle "$case: after the run"
  program_exit "$case" "$how"
}

# Three paths: one box names the two not taken, one a line, before the first one's run.
test_several_paths() {
  local case="three paths on the command line" before
  before=$(listing "$M")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$M\\Fig.obj" "$M\\Other.obj" "$M\\Scene.OBJ" || return
  expect_box "$case: the others are named" "$ONE_AT_A_TIME" "$M\\Other.obj\\n$M\\Scene.OBJ" warning || { program_abandon; return; }
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  press_and_wait_gone "$WIN" 2
  check_idle "$case: cancelled"
  check "$case: no file written" "$before" "$(listing "$M")"
  program_exit "$case" close
}

# A folder, or a file that is not there, is refused before anything else, with the system's
# reason, whichever way it comes; nothing follows the refusal and nothing is written.
#  case|route|path|reason
UNREADABLE_CASES=(
  "folder on the command line|command|$M\\Folder.obj|An operation is not supported on a directory."
  "missing file on the command line|command|$M\\Missing.obj|File not found."
  "missing folder on the command line|command|$M\\Nowhere\\Fig.obj|Path not found."
  "folder dropped|drop|$M\\Folder.obj|An operation is not supported on a directory."
  "missing file dropped|drop|$M\\Missing.obj|File not found."
)

# start_by CASE ROUTE PATH: the program started with PATH on its command line (ROUTE "command"),
# or the test build started and PATH dropped on its window (ROUTE "drop").
start_by() {
  local case=$1 route=$2 path=$3
  if [[ $route == command ]]; then
    program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$path"
  else
    program_start "$case" "$ROOT_FOLDER" "$FIGMERG_TEST" && winctl drop "$MAIN" "$path"
  fi
}

run_unreadable_case() {
  local case route path reason before
  IFS='|' read -r case route path reason <<<"$1"
  case="unreadable: $case"
  mkdir -p "$(wine_unix_path "$M\\Folder.obj")"
  before=$(listing "$M")
  start_by "$case" "$route" "$path" || return
  expect_box "$case" "$CANT_READ" "$path\\n\\n$reason" warning || { program_abandon; return; }
  check_idle "$case: nothing follows"
  check "$case: no file written" "$before" "$(listing "$M")"
  program_exit "$case" menu
}

# A shortcut, dropped or given on the command line, runs on the file it leads to; one leading to
# a folder or nowhere, or a .lnk that is no shortcut, is refused before anything else.
#  case|route|shortcut|target (made with IShellLink; "-" writes a file that is no shortcut)|
#  what follows: "run" and the proposed name, or the refusal's text
SHORTCUT_CASES=(
  "dropped|drop|$M\\Fig shortcut.lnk|$M\\Fig.obj|run|Figcons.obj"
  "on the command line|command|$M\\Other.LNK|$M\\Other.obj|run|Othercons.obj"
  "to a folder, dropped|drop|$M\\Folder.lnk|$M\\Folder.obj|refused|$M\\Folder.obj\\n\\nAn operation is not supported on a directory."
  "to a missing file|command|$M\\Gone.lnk|$M\\Gone.obj|refused|$M\\Gone.obj\\n\\nFile not found."
  "that is no shortcut|drop|$M\\Broken.lnk|-|refused|$M\\Broken.lnk\\n\\nthis is not a shortcut that can be followed"
)

run_shortcut_case() {
  local case route link target follows what before
  IFS='|' read -r case route link target follows what <<<"$1"
  case="shortcut $case"
  mkdir -p "$(wine_unix_path "$M\\Folder.obj")"
  if [[ $target == - ]]; then
    printf 'v 1 2 3\r\n' >"$(wine_unix_path "$link")"
  else
    winctl link "$link" "$target"
  fi
  before=$(listing "$M")
  start_by "$case" "$route" "$link" || return
  if [[ $route == drop && $follows == run ]]; then
    expect_box "$case: box" "$target" "$READING" ok || { program_abandon; return; }
  fi
  if [[ $follows == run ]]; then
    expect_save "$case" Meshes "$what" || { program_abandon; return; }
    press_and_wait_gone "$WIN" 2
  else
    expect_box "$case" "$CANT_READ" "$what" warning || { program_abandon; return; }
  fi
  check_idle "$case: nothing follows"
  check "$case: no file written" "$before" "$(listing "$M")"
  program_exit "$case" menu
}

test_shortcuts() {
  local c
  for c in "${SHORTCUT_CASES[@]}"; do run_shortcut_case "$c"; done
}

test_unreadable_inputs() {
  local c
  for c in "${UNREADABLE_CASES[@]}"; do run_unreadable_case "$c"; done
}

test_command_line_cases() {
  local c
  for c in "${CMDLINE_CASES[@]}"; do run_command_line_case "$c"; done
}

# An argument longer than the program takes never runs: a box shows it, or as much of it as the
# input buffer holds, cut back to a whole UTF-8 character.
#  case|argument
TOO_LONG_CASES=(
  "260-unit ASCII path|$TOO_LONG_ASCII"
  "long path cut inside a character|$M\\$(printf '测%.0s' $(seq 300)).obj"
)

run_too_long_case() {
  local case arg before
  IFS='|' read -r case arg <<<"$1"
  case="too long: $case"
  before=$(listing "$M")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$arg" || return
  expect_box "$case" "$TOO_LONG" "$(cut_to_buffer "$arg")" warning || { program_abandon; return; }
  check_idle "$case: no dialog follows"
  check "$case: no file written" "$before" "$(listing "$M")"
  program_exit "$case" menu
}

# Started by another program through CreateProcessW, as Explorer's "Consolidate with figmerg", a
# shortcut or a console starts it, with a path of 126 characters in Japanese: the path arrives
# whole, not in the system's narrow code page, and the run reads it and writes figmerg-cli's
# output beside it.
test_spawned_japanese_path() {
  local case="started through CreateProcessW with a Japanese path" input folder output
  input=$(long_path 日 126)
  folder=${input%\\*}
  output="${input%????}cons.obj"
  mkdir -p "$(wine_unix_path "$folder")"
  poser_export "$(wine_unix_path "$input")" 1
  check "$case: the path has 126 characters" 126 "$(units "$input")"
  program_start "$case" "$ROOT_FOLDER" "$WINE_BIN/winctl.exe" spawn "$(wine_path "$FIGMERG")" "$input" || return
  expect_save "$case" "${folder##*\\}" "$(proposal_of "$input")" || { program_abandon; return; }
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" "$output" ok || { program_abandon; return; }
  check_output "$case" "$output" "$input" all
  program_exit "$case" menu
  rm -f "$(wine_unix_path "$output")"
}

# ---- started without a path ------------------------------------------------------------------

# Started from a quoted program path holding a blank, with nothing after it: no run, an idle
# maximised window with its menu; the help box; the close box ends it.
test_idle_window() {
  local case="started without arguments" menu
  program_start "$case" "$ROOT_FOLDER" "$PROGRAM_DIR\\figmerg.exe" || return
  check_until "$case: window state" "visible enabled maximized menu" winctl state "$MAIN"
  check_idle "$case"
  shot "$case: idle main window" "$MAIN"
  check_hint "$case" "$LAST_SHOT"
  menu=$(winctl menu "$(wine_path "$FIGMERG")" FIGMERG)
  check "$case: menu bar item 1" '256 command "&consolidate each model in OBJ mesh file exported by Poser\tCtrl+O"' "$(sed -n 1p <<<"$menu")"
  check "$case: menu bar item 2" '262 command "e&xit"' "$(sed -n 2p <<<"$menu")"
  check "$case: menu bar item 3" '263 command "&help"' "$(sed -n 3p <<<"$menu")"
  check "$case: menu bar has three items" 3 "$(grep -c . <<<"$menu")"
  check "$case: the icon's images" "16x16x32 20x20x32 24x24x32 32x32x32 48x48x32 64x64x32 256x256x32" \
    "$(winctl icons "$(wine_path "$FIGMERG")" FIGMERG)"
  winctl command "$MAIN" 263
  expect_box "help" "$HELP_CAPTION" "$HELP_TEXT" ok || { program_abandon; return; }
  check_idle "help: afterwards"
  program_exit "$case" sys
}

# check_hint CASE PICTURE: the idle window's one grey line in the middle of its white: a band
# across the middle of the window holds grey and no black (its darkest is between the two).
check_hint() {
  local w h darkest
  read -r w h < <(identify -format '%w %h' "$2" 2>/dev/null)
  darkest=$(convert "$2" -crop "${w}x60+0+$((h / 2 - 30))" +repage -colorspace Gray -format '%[fx:minima]' info: 2>/dev/null)
  check "$1: a grey line in the middle of the window" yes \
    "$(awk -v d="${darkest:-1}" 'BEGIN { print (d > 0.25 && d < 0.8) ? "yes" : "no (darkest " d ")" }')"
  local top
  top=$(convert "$2" -crop "${w}x$((h / 4))+0+$((h / 4))" +repage -format '%k' info: 2>/dev/null)
  check "$1: nothing else drawn above it" 1 "$top"
}

# The open dialog of "&consolidate...", then the run; a second time the dialog starts from the
# last input, as the dialog gave it. The first save dialog is the README's picture.
test_menu_route() {
  local case="menu" open
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" || return
  winctl command "$MAIN" 256
  await "$case: open dialog" "$OPEN_CAPTION" || { program_abandon; return; }
  open=$WIN
  # Which folder it opens in is the dialog's own choice (it remembers the last one).
  check_dialog "$case: open dialog" "$open" "$OPEN_CAPTION" - ""
  winctl set "$open" 0x47c "$SCENES\\Scene.OBJ"
  press_and_wait_gone "$open" 1
  expect_save "$case" "${SCENES##*\\}" Scenecons.obj || { program_abandon; return; }
  local save=$WIN
  # Moved off the menu bar, so that the picture shows both.
  winctl move "$save" 120 70
  wait_until "120 70" top_left "$save"
  shot "main window with its save dialog"
  readme_picture "$LAST_SHOT"
  press_and_wait_gone "$save" 1
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" "$SCENES\\Scenecons.obj" ok || { program_abandon; return; }
  check_output "$case" "$SCENES\\Scenecons.obj" "$SCENES\\Scene.OBJ" all
  check_idle "$case: after the run"

  case="menu, 200-character path"
  winctl command "$MAIN" 256
  await "$case: open dialog" "$OPEN_CAPTION" || { program_abandon; return; }
  open=$WIN
  check_until "$case: open dialog starts from the last input" Scene.OBJ dialog_field "$open" 0x47c ComboBoxEx32
  winctl set "$open" 0x47c "$LONG_INPUT"
  press_and_wait_gone "$open" 1
  expect_save "$case" "$(basename "${LONG_DIR//\\//}")" Longcons.obj || { program_abandon; return; }
  winctl set "$WIN" 0x47c "$LONG_DIR\\ByMenu.obj"
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" no || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" "$LONG_DIR\\ByMenu.obj" ok || { program_abandon; return; }
  check_output "$case" "$LONG_DIR\\ByMenu.obj" "$LONG_INPUT" human
  check_idle "$case: after the run"
  program_exit "$case" menu
}

# In a folder that tells case apart, the file picked is the file read, and the output is written
# and reported with the name the dialog showed: Fig.obj beside fig.obj, each picked in turn. (The
# second output gets a name of its own: Wine finds figcons.obj as Figcons.obj when only that one
# exists.)
test_case_kept() {
  local case="case kept" name output before
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" || return
  for name in Fig fig; do
    before=$(listing "$CASED")
    menu_open "$case, $name.obj" "$CASED\\$name.obj" || { program_abandon; return; }
    expect_save "$case, $name.obj" Cased "${name}cons.obj" || { program_abandon; return; }
    output=${name}cons.obj
    if [[ $name == fig ]]; then
      output=FromLower.OBJ
      winctl set "$WIN" 0x47c "$CASED\\$output"
    fi
    press_and_wait_gone "$WIN" 1
    answer_mode "$case, $name.obj" yes || { program_abandon; return; }
    expect_box "$case, $name.obj: report" "$CREATED" "$CASED\\$output" ok || { program_abandon; return; }
    check_output "$case, $name.obj: read from the file picked" "$CASED\\$output" "$CASED\\$name.obj" all
    check "$case, $name.obj: written under the name shown" "$(listing_with "$before" "$output")" "$(listing "$CASED")"
  done
  program_exit "$case" menu
}

# The README's picture of the main window, cropped to the window's top left where the menu bar
# and the dialog are; refreshed only on request, so that a test run leaves the tree clean.
readme_picture() {
  [[ ${FIGMERG_UPDATE_DOCS:-} == 1 && -e $1 ]] || return 0
  mkdir -p "$ROOT/docs"
  convert "$1" -crop 800x360+0+0 +repage "$ROOT/docs/main-window.png"
}

# ---- drops -----------------------------------------------------------------------------------

# One file dropped: "reading this file" captioned with its path, then the run. Three files: the
# refusal and nothing else.
test_drops() {
  local case="drop one file" before
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG_TEST" || return
  winctl drop "$MAIN" "$M\\café-测试.obj"
  expect_box "$case: box" "$M\\café-测试.obj" "$READING" ok || { program_abandon; return; }
  expect_save "$case" Meshes café-测试cons.obj || { program_abandon; return; }
  winctl set "$WIN" 0x47c "$M\\Dropped.obj"
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" no || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" 'C:\Meshes\Dropped.obj' ok || { program_abandon; return; }
  check_output "$case" "$M\\Dropped.obj" "$M\\café-测试.obj" human
  check_idle "$case: after the run"

  case="drop three files"
  before=$(listing "$M")
  winctl drop "$MAIN" "$M\\Fig.obj" "$M\\Other.obj" "$M\\Scene.OBJ"
  expect_box "$case" dragdrop "$ONE_AT_A_TIME" warning || { program_abandon; return; }
  check_idle "$case: no dialog follows"
  check "$case: no file written" "$before" "$(listing "$M")"
  program_exit "$case" sys
}

# While the first run's mode question is open, the menu's open command and a drop are both
# refused, and the first run goes on with its own paths.
test_second_run() {
  local case="second run" question before
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG_TEST" || return
  menu_open "$case" "$M\\Fig.obj" || { program_abandon; return; }
  await "$case: save dialog" "$SAVE_CAPTION" || { program_abandon; return; }
  winctl set "$WIN" 0x47c "$M\\First.obj"
  press_and_wait_gone "$WIN" 1
  await "$case: mode question" "$MODE_CAPTION" || { program_abandon; return; }
  question=$WIN
  before=$(listing "$M")

  local how
  for how in menu drop; do
    if [[ $how == menu ]]; then
      winctl command "$MAIN" 256
    else
      winctl drop "$MAIN" "$M\\Other.obj"
    fi
    WIN=$(winctl wait-owned "$MAIN" "$STEP_WAIT" 2>/dev/null)
    if [[ -z $WIN ]]; then
      check "$case by $how: refusal appears" yes "no; shown: $(program_windows)"
      program_abandon
      return
    fi
    local box=$WIN
    check_box "$case by $how: refusal" "$box" "$MODE_CAPTION" "$ONE_AT_A_TIME" warning "$MAIN"
    press_and_wait_gone "$box" 1
    sleep "$SETTLE"
    check_until "$case by $how: only the question stays open" "FIGMERG|figmerg" program_windows
  done
  check "$case: nothing written while the question is open" "$before" "$(listing "$M")"
  press_and_wait_gone "$question" 6
  expect_box "$case: the first run's report" "$CREATED" 'C:\Meshes\First.obj' ok || { program_abandon; return; }
  check_output "$case: the first run's output" "$M\\First.obj" "$M\\Fig.obj" all
  check "$case: the refused drop wrote nothing" "$(listing_with "$before" First.obj)" "$(listing "$M")"
  check_idle "$case: after the run"
  program_exit "$case" close
}

# Ending the program while the mode question is open answers nothing: no file is written, and
# the process still ends with exit code 0.
test_exit_during_question() {
  local case="exit during the question" before how
  for how in menu close; do
    before=$(listing "$M")
    program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$M\\Fig.obj" || return
    expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
    winctl set "$WIN" 0x47c "$M\\Unchosen.obj"
    press_and_wait_gone "$WIN" 1
    await "$case: mode question" "$MODE_CAPTION" || { program_abandon; return; }
    program_exit "$case by $how" "$how"
    check "$case by $how: nothing written" "$before" "$(listing "$M")"
  done
}

# ---- one run at a time -----------------------------------------------------------------------

# await_refusal CASE: sets WIN to the refusal, a box captioned "figmerg" that the main window
# owns (the mode question has the same caption and no owner).
await_refusal() {
  local i h
  for ((i = 0; i < STEP_WAIT; i++)); do
    for h in $(winctl list | awk -v pid="$WPID" '$2 == pid && $3 == "visible" && $NF == "\"figmerg\"" { print $1 }'); do
      if [[ $(winctl owner "$h") == "$MAIN" ]]; then
        WIN=$h
        return 0
      fi
    done
    sleep 0.3
  done
  check "$1: refusal appears" yes "no; shown: $(program_windows)"
  return 1
}

# refuse_both CASE: the menu's command, then a drop of another file, each refused with a box
# owned by the main window; afterwards the same windows are shown as before.
refuse_both() {
  local case=$1 shown how box
  shown=$(program_windows)
  for how in menu drop; do
    if [[ $how == menu ]]; then
      winctl command "$MAIN" 256
    else
      winctl drop "$MAIN" "$M\\Other.obj"
    fi
    await_refusal "$case, $how" || return 1
    box=$WIN
    check_box "$case, $how: refusal" "$box" "$MODE_CAPTION" "$ONE_AT_A_TIME" warning "$MAIN"
    press_and_wait_gone "$box" 1
    sleep "$SETTLE"
    check_until "$case, $how: nothing else opens" "$shown" program_windows
  done
}

# From the menu command or the drop until the run's last box has closed, a second command or drop
# is refused and touches nothing the run uses: the run writes the file chosen, from its own input.
test_one_run_at_a_time() {
  local case="one run at a time" before open save
  before=$(listing "$M")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG_TEST" || return
  winctl command "$MAIN" 256
  await "$case: open dialog" "$OPEN_CAPTION" || { program_abandon; return; }
  open=$WIN
  refuse_both "$case: during the open dialog" || { program_abandon; return; }
  winctl set "$open" 0x47c "$M\\Fig.obj"
  press_and_wait_gone "$open" 1
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  save=$WIN
  refuse_both "$case: during the save dialog" || { program_abandon; return; }
  winctl set "$save" 0x47c "$M\\Chosen.obj"
  press_and_wait_gone "$save" 1
  answer_mode "$case" yes || { program_abandon; return; }
  await "$case: report" "$CREATED" || { program_abandon; return; }
  local report=$WIN
  refuse_both "$case: during the report" || { program_abandon; return; }
  check_until "$case: the report names the chosen file" 'C:\Meshes\Chosen.obj' dialog_field "$report" 0xffff Static
  press_and_wait_gone "$report" 1
  check_output "$case: the chosen file holds the chosen input's output" "$M\\Chosen.obj" "$M\\Fig.obj" all

  case="one run at a time, dropped"
  winctl drop "$MAIN" "$M\\Scene.OBJ"
  await "$case: reading box" "$M\\Scene.OBJ" || { program_abandon; return; }
  local reading=$WIN
  refuse_both "$case: during the reading box" || { program_abandon; return; }
  press_and_wait_gone "$reading" 1
  expect_save "$case: the dropped file's own proposal" Meshes Scenecons.obj || { program_abandon; return; }
  press_and_wait_gone "$WIN" 2
  check "$case: only the chosen file was written" "$(listing_with "$before" Chosen.obj)" "$(listing "$M")"
  check_idle "$case: after the runs"
  program_exit "$case" close
}

# What the box of a refused path shows: its first SHOWN_BYTES bytes, cut back to a whole UTF-8
# character.
cut_to_buffer() { printf %s "$1" | head -c "$SHOWN_BYTES" | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null; }

# ---- paths of any script up to the longest the program takes -----------------------------

# Every route takes a path of MAX_UNITS UTF-16 units in any script, and refuses one a unit longer
# with the box that shows it: the command line (and so the Explorer verb), a drop, a shortcut
# dropped or given on the command line, the open dialog, the save dialog. (A shortcut cannot lead
# to a longer path: the system's shortcuts keep none.)
#  script|character (one or two units)
LONG_PATH_SCRIPTS=(
  "Japanese|日"
  "Greek|λ"
  "emoji|😀"
)

# proposal_of PATH: the name the save dialog proposes for the input PATH.
proposal_of() { local name=${1##*\\}; echo "${name%????}cons.obj"; }

# long_taken CASE PATH: the route has taken PATH: the save dialog proposes its output's name,
# and is cancelled.
long_taken() {
  expect_save "$1" - "$(proposal_of "$2")" || return 1
  press_and_wait_gone "$WIN" 2
  check_idle "$1: cancelled"
}

run_long_path_case() {
  local script char at past out_at out_past before
  IFS='|' read -r script char <<<"$1"
  at=$(long_path "$char" "$MAX_UNITS")
  past=$(long_path "$char" $((MAX_UNITS + 1)))
  out_at=$(long_path "$char" "$MAX_UNITS" .OUT.obj)
  out_past=$(long_path "$char" $((MAX_UNITS + 1)) .OUT.obj)
  local link_at="$M\\$script at the limit.lnk" p
  for p in "$at" "$past"; do
    mkdir -p "$(wine_unix_path "${p%\\*}")"
    poser_export "$(wine_unix_path "$p")" 1
  done
  winctl link "$link_at" "$at"
  check "$script paths: $MAX_UNITS and $((MAX_UNITS + 1)) units" "$MAX_UNITS $((MAX_UNITS + 1)) $MAX_UNITS $((MAX_UNITS + 1))" \
    "$(units "$at") $(units "$past") $(units "$out_at") $(units "$out_past")"
  before=$(listing "$M")

  local case="$script path of $MAX_UNITS units on the command line"
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$at" || return
  long_taken "$case" "$at" || { program_abandon; return; }
  program_exit "$case" menu
  case="$script path one unit too long on the command line"
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$past" || return
  expect_box "$case" "$TOO_LONG" "$(cut_to_buffer "$past")" warning || { program_abandon; return; }
  check_idle "$case: nothing follows"
  program_exit "$case" menu
  case="$script shortcut on the command line to a path of $MAX_UNITS units"
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$link_at" || return
  long_taken "$case" "$at" || { program_abandon; return; }
  program_exit "$case" menu

  case="$script path of $MAX_UNITS units dropped"
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG_TEST" || return
  winctl drop "$MAIN" "$at"
  expect_box "$case: box" "$at" "$READING" ok || { program_abandon; return; }
  long_taken "$case" "$at" || { program_abandon; return; }
  case="$script path one unit too long dropped"
  winctl drop "$MAIN" "$past"
  expect_box "$case" "$TOO_LONG" "$(cut_to_buffer "$past")" warning || { program_abandon; return; }
  check_idle "$case: nothing follows"
  case="$script shortcut dropped, to a path of $MAX_UNITS units"
  winctl drop "$MAIN" "$link_at"
  expect_box "$case: box" "$at" "$READING" ok || { program_abandon; return; }
  long_taken "$case" "$at" || { program_abandon; return; }

  case="$script path of $MAX_UNITS units in the open dialog, saved to one of $MAX_UNITS units"
  menu_open "$case" "$at" || { program_abandon; return; }
  expect_save "$case" - "$(proposal_of "$at")" || { program_abandon; return; }
  winctl set "$WIN" 0x47c "$out_at"
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" yes || { program_abandon; return; }
  await "$case: report" "$CREATED" "$WINE_WAIT" || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" "$out_at" ok || { program_abandon; return; }
  check_output "$case" "$out_at" "$at" all
  case="$script path of $MAX_UNITS units, saved to one a unit too long"
  menu_open "$case" "$at" || { program_abandon; return; }
  expect_save "$case" - "$(proposal_of "$at")" || { program_abandon; return; }
  winctl set "$WIN" 0x47c "$out_past"
  press_and_wait_gone "$WIN" 1
  expect_box "$case" "$TOO_LONG" "$(cut_to_buffer "$out_past")" warning || { program_abandon; return; }
  check_idle "$case: nothing follows"
  check "$case: nothing written" absent "$([[ -e $(wine_unix_path "$out_past") ]] && echo present || echo absent)"
  case="$script path one unit too long in the open dialog"
  menu_open "$case" "$past" || { program_abandon; return; }
  expect_box "$case" "$TOO_LONG" "$(cut_to_buffer "$past")" warning || { program_abandon; return; }
  check_idle "$case: nothing follows"
  check "$script paths: nothing else written in the meshes folder" "$before" "$(listing "$M")"
  program_exit "$case" menu
}

test_long_paths() {
  local c
  for c in "${LONG_PATH_SCRIPTS[@]}"; do run_long_path_case "$c"; done
}

# ---- a long run ------------------------------------------------------------------------------

# A run of many gigabytes: while it writes, the window answers at once, its title shows the share
# read ("FIGMERG - 43%"), and no picture of the answered question stays on it; at the end the
# title is "FIGMERG" again.
# await_share CASE: waits until the title shows that the run has read a share of the input.
await_share() {
  local polls=0
  until [[ $(winctl caption "$MAIN") =~ ^FIGMERG\ -\ [0-9]+%$ ]]; do
    ((polls++ < 300)) || { check "$1: the run shows its share" yes no; return 1; }
    sleep 0.1
  done
}

# A close request, Esc or Stop during a long run asks whether to stop, owned by the main window;
# No goes on (each way of asking is asked again). Yes to a close request leaves the earlier output
# as it was, no temporary file, and a box that says so, readable; then the program closes.
test_close_during_run() {
  local case="close during a run" out before q how
  out=$(wine_unix_path "$M\\Stopped.obj")
  printf 'the earlier output\n' >"$out"
  before=$(listing "$M")
  big_run_to "$case" "$M\\Stopped.obj" || return
  await "$case: mode question" "$MODE_CAPTION" || { program_abandon; return; }
  press_and_wait_gone "$WIN" 6
  for how in close sys exit Esc Alt+F4 Stop yes; do
    await_share "$case" || { program_abandon; return; }
    case $how in
      close) winctl close "$MAIN" ;;
      sys) winctl sys "$MAIN" close ;;
      exit) winctl command "$MAIN" 262 ;;
      Esc) winctl key "$MAIN" 0x1b ;;
      Alt+F4) winctl key "$MAIN" 0x73 alt ;;
      Stop) winctl press "$MAIN" 2 ;;
      yes) winctl close "$MAIN" ;;
    esac
    await "$case: question after $how" "$MODE_CAPTION" || { program_abandon; return; }
    q=$WIN
    check_until "$case: question after $how: text" "$STOP_QUESTION" shown_text "$q" 0xffff Static
    check_until "$case: question after $how: buttons and icon" "&Yes|&No|icon" buttons_and_icon "$q"
    check_until "$case: question after $how: owner" "$MAIN" winctl owner "$q"
    shot "$case: question after $how" "$q"
    if [[ $how == yes ]]; then
      press_and_wait_gone "$q" 6
    else
      press_and_wait_gone "$q" 7
      check "$case: No goes on" running "$(kill -0 "$PROG_PID" 2>/dev/null && echo running || echo ended)"
    fi
  done
  expect_box "$case: told" "$STOPPED" "$M\\Stopped.obj" warning || { program_abandon; return; }
  program_wait
  check "$case: then the program closes, with exit code 0" 0 "$EXIT_STATUS"
  [[ $EXIT_STATUS == running ]] && program_kill
  PROG_PID=
  check "$case: the earlier output is as it was" "the earlier output" "$(cat "$out")"
  check "$case: no temporary file, nothing new" "$before" "$(listing "$M")"
  rm -f "$out"
}

# progress_past N: waits until the main window's progress bar stands past N; prints where it
# stands last, and fails when it never got past N.
progress_past() {
  local pos end=$((SECONDS + CHECK_DEADLINE))
  while :; do
    pos=$(winctl progress "$MAIN" 2>/dev/null)
    [[ $pos =~ ^[0-9]+$ ]] && ((pos > $1)) && { echo "$pos"; return 0; }
    ((SECONDS < end)) || { echo "${pos:-none}"; return 1; }
    sleep 0.2
  done
}

# Whether the main window shows a child with exactly this text: yes or no.
panel_shows() {
  winctl show "$MAIN" | grep -qF "\"$1\"" && echo yes || echo no
}

# The program's visible top-level windows.
visible_count() {
  winctl list | awk -v pid="$WPID" '$2 == pid && $3 == "visible"' | grep -c .
}

# The main window's panel as laid out now: "yes" when it has its four controls (the file being
# read, the bar, the refused-drop line, Stop), each within the client area, none over another,
# each line at least as high as a line of the message font, and Stop wide and high enough for
# its label with room for its frame; else the first that is not, with its figures.
panel_fits() {
  winctl layout "$MAIN" | awk '
    $1 == "client" { w = $2; h = $3; next }
    { n++; id[n] = $1 " " $2; l[n] = $3; t[n] = $4; r[n] = $5; b[n] = $6; tw[n] = $7; lh[n] = $8 }
    END {
      if (n != 4) { print "no: " n " controls"; exit }
      for (i = 1; i <= n; i++) {
        at = id[i] " at " l[i] "," t[i] " to " r[i] "," b[i]
        if (l[i] < 0 || t[i] < 0 || r[i] > w || b[i] > h) {
          print "no: " at " outside " w "x" h; exit
        }
        if (id[i] !~ /progress/ && b[i] - t[i] < lh[i]) {
          print "no: " at " for a line of " lh[i]; exit
        }
        if (id[i] ~ /Button/ && (r[i] - l[i] < tw[i] + lh[i] || b[i] - t[i] < lh[i] + lh[i] / 2)) {
          print "no: " at " for a label " tw[i] " wide and " lh[i] " high"; exit
        }
        for (j = 1; j < i; j++) {
          if (l[i] < r[j] && l[j] < r[i] && t[i] < b[j] && t[j] < b[i]) {
            print "no: " at " overlaps " id[j]; exit
          }
        }
      }
      print "yes"
    }'
}

# The test build writes each call it makes on its taskbar button to the file that
# FIGMERG_TASKBAR_LOG names, since Wine shows no progress there (its taskbar list answers S_OK and
# draws nothing): "SetProgressValue 37/100 -> 0x00000000".
# taskbar_opened LOG: the log's first three lines, joined by "|".
TASKBAR_OPENED="CoCreateInstance TaskbarList ITaskbarList3 -> 0x00000000|HrInit -> 0x00000000|\
SetProgressState normal -> 0x00000000"
taskbar_opened() { head -n 3 "$1" 2>/dev/null | paste -sd'|'; }

# taskbar_values LOG: "rising" when the log holds SetProgressValue calls, each out of 100 and
# answered S_OK, that never fall and rise at least once; else what it holds.
taskbar_values() {
  [[ -e $1 ]] || { echo "no log"; return; }
  awk '$1 == "SetProgressValue" {
      n++; split($2, v, "/")
      if (v[2] != 100 || $4 != "0x00000000") bad = $0
      if (n > 1 && v[1] + 0 < last) bad = $0 " after " last
      if (n == 1) first = v[1] + 0
      last = v[1] + 0
    }
    END {
      if (bad != "") print "no: " bad
      else if (n < 2 || last <= first) print "no: " n " calls, from " first " to " last
      else print "rising"
    }' "$1"
}

# huge_run CASE EXE: EXE started on a sparse input of 200 GB, long enough for every look a test
# takes and stopped long before its end, with its output going to Fresh.obj, a file that did not
# exist; returns once the title shows a share read, with what the folder held before the run in
# HUGE_BEFORE. On a failure the program is abandoned, the input removed, and this returns 1.
HUGE="$M\\Huge.obj"
HUGE_BEFORE=
huge_run() {
  local case=$1 exe=$2
  truncate -s 200G "$(wine_unix_path "$HUGE")"
  rm -f "$(wine_unix_path "$M\\Fresh.obj")"
  HUGE_BEFORE=$(listing "$M")
  if program_start "$case" "$ROOT_FOLDER" "$exe" "$HUGE" &&
    expect_save "$case" Meshes Hugecons.obj && save_over "$M\\Fresh.obj" &&
    await "$case: mode question" "$MODE_CAPTION" && press_and_wait_gone "$WIN" 6 &&
    await_share "$case"; then
    return 0
  fi
  program_abandon
  rm -f "$(wine_unix_path "$HUGE")"
  return 1
}

# stop_huge_run CASE: Stop, the question a run to a new file asks, Yes, and the box that says
# nothing was written; the folder is as it was before the run, and the program stays open with
# its panel gone. Returns 1, the program abandoned, when a window does not come. The input goes.
stop_huge_run() {
  local case=$1
  winctl press "$MAIN" 2
  if ! await "$case: Stop asks" "$MODE_CAPTION"; then
    program_abandon
    rm -f "$(wine_unix_path "$HUGE")"
    return 1
  fi
  check_until "$case: Stop asks: text" "$STOP_QUESTION_NEW" shown_text "$WIN" 0xffff Static
  press_and_wait_gone "$WIN" 6
  if ! expect_box "$case: told" "$STOPPED_NOTHING" "$M\\Fresh.obj" warning; then
    program_abandon
    rm -f "$(wine_unix_path "$HUGE")"
    return 1
  fi
  check "$case: nothing written, no temporary file" "$HUGE_BEFORE" "$(listing "$M")"
  rm -f "$(wine_unix_path "$HUGE")"
  check_idle "$case: the program stays open"
  check_until "$case: the title is the program's name again" FIGMERG winctl caption "$MAIN"
  check "$case: the panel has gone" none "$(winctl progress "$MAIN")"
}

# While a long run works its window goes on as any window does: it moves, minimises and comes
# back; its client area names the file, shows a progress bar that rises and a Stop button, laid
# out whole, maximised or not; a drop is refused at once by a line in the window, with no box.
# Stop to a file that did not exist asks and then says that nothing was written, and nothing is.
# The taskbar button's progress, read from the test build's log, starts normal, rises out of 100
# and ends when the run stops.
test_run_window() {
  local case="the window during a run" p1 p2 log=$WINE_TMP/taskbar.log
  rm -f "$log"
  FIGMERG_TASKBAR_LOG=$(wine_path "$log") huge_run "$case" "$FIGMERG_TEST" || return
  check_until "$case: the taskbar button's progress starts" "$TASKBAR_OPENED" taskbar_opened "$log"
  check_until "$case: the file being read is named" yes panel_shows "reading $HUGE"
  check_until "$case: a Stop button" yes panel_shows "&Stop"
  winctl drop "$MAIN" "$M\\Other.obj"
  check_until "$case: a drop is refused by a line in the window" yes panel_shows "one file at a time please: not $M\\Other.obj"
  check "$case: and no box" 1 "$(visible_count)"
  p1=$(progress_past 0)
  check "$case: the progress bar shows a share" yes "$([[ $p1 =~ ^[0-9]+$ ]] && echo yes || echo "no: $p1")"
  p2=$(progress_past "${p1:-0}")
  check "$case: the progress bar rises" yes "$([[ $p2 =~ ^[0-9]+$ ]] && echo yes || echo "no: $p1 then $p2")"
  check_until "$case: the taskbar button's progress rises, out of 100" rising taskbar_values "$log"
  check "$case: the window answers" alive "$(winctl alive "$MAIN" 2)"
  check_until "$case: the panel fits the maximised window" yes panel_fits
  shot "$case: main window during the run"
  readme_run_picture "$LAST_SHOT"
  winctl sys "$MAIN" restore
  winctl move "$MAIN" 40 30
  check_until "$case: the window moves" "40 30" top_left "$MAIN"
  check_until "$case: the panel fits the restored window" yes panel_fits
  winctl sys "$MAIN" minimize
  check_until "$case: the window minimises" minimized state_word "$MAIN" 3
  winctl sys "$MAIN" restore
  check_until "$case: and comes back" normal state_word "$MAIN" 3
  stop_huge_run "$case" || return
  check_until "$case: the taskbar button's progress ends with the run" \
    "SetProgressState no-progress -> 0x00000000" tail -n 1 "$log"
  program_exit "$case" menu
}

# absent_for SECONDS COMMAND...: "absent" when COMMAND (a winctl wait of some kind) finds no
# window within SECONDS, else "present".
absent_for() {
  local seconds=$1
  shift
  "$@" "$seconds" >/dev/null 2>&1 && echo present || echo absent
}

# During a run, Enter alone asks nothing: Stop is no default button and does not take the keys,
# so an Enter meant for something else, then Yes (the question's first answer), cannot stop a long
# run. Tab gives Stop the keys; Enter then asks as a click does, and No gives them back to it. The
# open command, from the menu or by Ctrl+O, is refused by the panel's line, as a drop is, with no
# box to keep the run's report waiting behind it.
test_keys_and_open_during_run() {
  local case="keys and open during a run" q how
  huge_run "$case" "$FIGMERG_TEST" || return
  winctl key "$MAIN" 0x0d
  check "$case: Enter alone asks nothing" absent "$(absent_for 3 winctl wait "$MODE_CAPTION")"
  winctl key "$MAIN" 0x09
  for how in "Enter on Stop after Tab" "Enter on Stop again after No"; do
    winctl key "$MAIN" 0x0d
    await "$case: $how asks" "$MODE_CAPTION" || { program_abandon; rm -f "$(wine_unix_path "$HUGE")"; return; }
    q=$WIN
    check_until "$case: $how asks: text" "$STOP_QUESTION_NEW" shown_text "$q" 0xffff Static
    press_and_wait_gone "$q" 7
    check "$case: $how: No goes on" running "$(kill -0 "$PROG_PID" 2>/dev/null && echo running || echo ended)"
  done
  for how in Ctrl+O menu; do
    winctl drop "$MAIN" "$M\\Other.obj"
    check_until "$case: before $how, a drop's line" yes panel_shows "$ONE_AT_A_TIME: not $M\\Other.obj"
    if [[ $how == menu ]]; then
      winctl command "$MAIN" 256
    else
      winctl ctrl-key "$MAIN" 0x4f
    fi
    check_until "$case: open by $how is refused by a line in the window" yes panel_shows "$ONE_AT_A_TIME"
    check "$case: open by $how shows no box" absent "$(absent_for 3 winctl wait-owned "$MAIN")"
    check "$case: open by $how: only the main window" 1 "$(visible_count)"
  done
  stop_huge_run "$case" || return
  program_exit "$case" menu
}

# The window during a run at 144 dots per inch, as a laptop at 150 % scaling has it, in a prefix
# of its own: the panel, a refused drop's line included, is laid out whole, maximised or not, its
# bar rises, and Stop asks and tells as at 96. The prefix at the default dots per inch comes back
# for whatever test follows.
test_run_window_144dpi() {
  local case="the window during a run at 144 dpi" p1 p2
  wine_stop
  if ! WINE_DPI=144 wine_start; then
    check "$case: start of Xvfb and Wine" yes no
    wine_start && make_fixtures
    return
  fi
  make_fixtures
  if huge_run "$case" "$FIGMERG_TEST"; then
    check_until "$case: the file being read is named" yes panel_shows "reading $HUGE"
    winctl drop "$MAIN" "$M\\Other.obj"
    check_until "$case: a drop is refused by a line in the window" yes panel_shows "one file at a time please: not $M\\Other.obj"
    p1=$(progress_past 0)
    p2=$(progress_past "${p1:-0}")
    check "$case: the progress bar rises" yes "$([[ $p2 =~ ^[0-9]+$ ]] && echo yes || echo "no: $p1 then $p2")"
    check_until "$case: the panel fits the maximised window" yes panel_fits
    shot "$case: main window during the run"
    winctl sys "$MAIN" restore
    check_until "$case: the window is restored" normal state_word "$MAIN" 3
    check_until "$case: the panel fits the restored window" yes panel_fits
    shot "$case: restored window during the run"
    stop_huge_run "$case" && program_exit "$case" menu
  fi
  wine_stop
  wine_start && make_fixtures
}

# The released program writes no taskbar log, even with FIGMERG_TASKBAR_LOG set, and runs as it
# always did.
test_release_writes_no_taskbar_log() {
  local case="the released program and the taskbar log" log=$WINE_TMP/release-taskbar.log
  local out="$M\\NoLog.obj"
  rm -f "$log"
  FIGMERG_TASKBAR_LOG=$(wine_path "$log") program_start "$case" "$M" "$FIGMERG" "$M\\Fig.obj" || return
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  save_over "$out"
  await "$case: mode question" "$MODE_CAPTION" || { program_abandon; return; }
  press_and_wait_gone "$WIN" 6
  expect_box "$case: report" "$CREATED" "$out" ok || { program_abandon; return; }
  check_output "$case" "$out" "$M\\Fig.obj" all
  check "$case: no log written" absent "$([[ -e $log ]] && echo "present: $(head -n 1 "$log")" || echo absent)"
  program_exit "$case" menu
  rm -f "$(wine_unix_path "$out")"
}

# FIGMERG_UPDATE_DOCS=1: the window during a run becomes the README's second picture.
readme_run_picture() {
  [[ ${FIGMERG_UPDATE_DOCS:-} == 1 && -e $1 ]] || return 0
  mkdir -p "$ROOT/docs"
  convert "$1" -crop 1024x470+0+0 +repage "$ROOT/docs/run-window.png"
}

# The file dialog's "Open as read-only" box (id 0x410): visible, or hidden when it is hidden or absent.
read_only_box() {
  winctl show "$1" | awk '$1 == "0x410" && $3 == "visible" { v = 1 } END { print v ? "visible" : "hidden" }'
}

# The save dialog refuses a file the user may not write, before any run: the dialog stays, and no
# question follows. The open dialog, opened by Ctrl+O, hides its read-only box.
test_read_only_and_ctrl_o() {
  local case="read-only target" ro
  ro=$(wine_unix_path "$M\\ReadOnly.obj")
  printf 'kept\n' >"$ro"
  chmod a-w "$ro"
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$M\\Fig.obj" || return
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  local save=$WIN
  # The dialog asks whether to replace the file; the program then says it cannot be written, and
  # the dialog opens again.
  save_over "$M\\ReadOnly.obj"
  expect_box "$case: refused" "$CANT_WRITE" "$M\\ReadOnly.obj\\n\\nthe file is read-only" warning || { program_abandon; return; }
  expect_save "$case: again" Meshes ReadOnly.obj || { program_abandon; return; }
  save=$WIN
  check "$case: no question came" absent "$(absent_for 1 winctl wait "$MODE_CAPTION")"
  press_and_wait_gone "$save" 2
  check "$case: the file is as it was" kept "$(cat "$ro")"
  chmod u+w "$ro"
  rm -f "$ro"
  check_idle "$case: after the dialog"

  case="Ctrl+O"
  winctl ctrl-key "$MAIN" 0x4f
  await "$case: open dialog" "$OPEN_CAPTION" || { program_abandon; return; }
  check_until "$case: no read-only box" hidden read_only_box "$WIN"
  press_and_wait_gone "$WIN" 2
  check_idle "$case: after the dialog"
  program_exit "$case" close
}

# A device's name typed as the output, with or without .obj, is refused in the save dialog with
# its reason, and the dialog opens again: a run would write into the device and report a file
# that is not there. Another name then runs as always.
#  typed|path the box names
DEVICE_NAMES=(
  "aux|$M\\aux.obj"
  "nul.obj|$M\\nul.obj"
  "CON|$M\\CON.obj"
  "com1.obj|$M\\com1.obj"
)

test_device_names() {
  local case="a device's name as the output" row typed named before
  before=$(listing "$M")
  program_start "$case" "$ROOT_FOLDER" "$FIGMERG" "$M\\Fig.obj" || return
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  for row in "${DEVICE_NAMES[@]}"; do
    IFS='|' read -r typed named <<<"$row"
    save_over "$M\\$typed"
    expect_box "$case, $typed: refused" "$CANT_WRITE" "$named\\n\\nthat name is a device, not a file" warning ||
      { program_abandon; return; }
    # Which name it shows then is the dialog's own choice: Wine's shows none for a device.
    await "$case, $typed: the save dialog again" "$SAVE_CAPTION" || { program_abandon; return; }
  done
  check "$case: no question came" absent "$(absent_for 1 winctl wait "$MODE_CAPTION")"
  save_over "$M\\Device free.obj"
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: then another name" "$CREATED" "$M\\Device free.obj" ok || { program_abandon; return; }
  check_output "$case: then another name" "$M\\Device free.obj" "$M\\Fig.obj" all
  check "$case: only that file was written" "$(listing_with "$before" "Device free.obj")" "$(listing "$M")"
  program_exit "$case" menu
  rm -f "$(wine_unix_path "$M\\Device free.obj")"
}

test_long_run() {
  local case="long run" q qx qy qw qh title alive seen_title= answers= polls=0 shot_taken=
  big_run_to "$case" "$SINK" || return
  await "$case: mode question" "$MODE_CAPTION" || { program_abandon; return; }
  q=$WIN
  read -r qx qy qw qh < <(winctl rect "$q")
  shot "$case: the question"
  local question_shot=$LAST_SHOT
  press_and_wait_gone "$q" 6
  while ! winctl wait "$NOT_POSER" 0.1 >/dev/null 2>&1 && ! winctl wait "$CREATED" 0.1 >/dev/null 2>&1; do
    ((polls++ < 600)) || break
    alive=$(winctl alive "$MAIN" 2)
    # Any look that went unanswered while the run was on counts against it.
    [[ $alive == alive ]] || answers="$alive after $(winctl caption "$MAIN")"
    [[ -z $answers ]] && answers=alive
    title=$(winctl caption "$MAIN")
    [[ $title =~ ^FIGMERG\ -\ [0-9]+%$ ]] || continue
    # The second sight of a share: the title has been drawn by then.
    if [[ -n $seen_title && -z $shot_taken ]]; then
      shot "$case: main window during the run"
      shot_taken=$LAST_SHOT
    fi
    seen_title=$title
  done
  check "$case: the title shows the share read" yes "$([[ -n $seen_title ]] && echo yes || echo "no (run too short to see?)")"
  check "$case: the window answers while the run writes" alive "$answers"
  await "$case: report" "$CREATED" || { program_abandon; return; }
  check_until "$case: the title is the program's name again" FIGMERG winctl caption "$MAIN"
  press_and_wait_gone "$WIN" 1
  if [[ -n $shot_taken ]]; then
    # Where the question was, the window shows its own panel during the run, never the question:
    # of the pixels where the question looked unlike the idle window, few may look as they did
    # in the question (the panel's own blue and black meet some of them by chance).
    sleep "$SETTLE"
    shot "$case: idle afterwards"
    local region=${qw}x${qh}+${qx}+${qy} t=$WINE_TMP
    convert "$shot_taken" -crop "$region" +repage "$t/during.png"
    convert "$LAST_SHOT" -crop "$region" +repage "$t/idle.png"
    convert "$question_shot" -crop "$region" +repage "$t/question.png"
    convert "$t/question.png" "$t/idle.png" -compose difference -composite -threshold 0 \
      -colorspace gray -threshold 0 "$t/mask.png"
    convert "$t/question.png" "$t/during.png" -compose difference -composite -threshold 0 \
      -colorspace gray -threshold 0 -negate "$t/same.png"
    convert "$t/mask.png" "$t/same.png" -compose multiply -composite "$t/stuck.png"
    local own stuck
    own=$(convert "$t/mask.png" -format '%[fx:int(mean*w*h+0.5)]' info:)
    stuck=$(convert "$t/stuck.png" -format '%[fx:int(mean*w*h+0.5)]' info:)
    check "$case: no picture of the question left (its pixels seen again, of $own)" yes \
      "$( ((own > 0 && stuck * 4 < own)) && echo yes || echo "no: $stuck")"
  fi
  check "$case: the output went to the link's device" yes "$([[ -L $(wine_unix_path "$SINK") ]] && echo yes || echo no)"
  program_exit "$case" menu
}

# A run killed while it writes: the old output stands as it was, and no temporary file is left
# beside it, however hard the process ended.
test_killed_run() {
  local case="killed during a run" target before title polls=0
  target=$(wine_unix_path "$M\\Killed.obj")
  printf 'OLD CONTENT\r\n' >"$target"
  before=$(listing "$M")
  big_run_to "$case" "$M\\Killed.obj" || return
  answer_mode "$case" yes || { program_abandon; return; }
  # Some of the output is written once the title shows a share read.
  while ((polls++ < 600)); do
    title=$(winctl caption "$MAIN")
    [[ $title =~ ^FIGMERG\ -\ [0-9]+%$ ]] && break
    sleep 0.1
  done
  check "$case: the run was writing" yes "$([[ $title == FIGMERG\ -* ]] && echo yes || echo "no: $title")"
  kill -KILL "$PROG_PID" 2>/dev/null
  wine_wait "$PROG_PID" 10 "$PROG_NAME" >/dev/null
  PROG_PID=
  # The system removes the file when the last handle on it goes, a moment after the process.
  local after i
  for ((i = 0; i < 100; i++)); do
    after=$(listing "$M")
    [[ $after == "$before" ]] && break
    sleep 0.1
  done
  check "$case: nothing new in the folder" "$before" "$after"
  check "$case: the old output is untouched" "OLD CONTENT" "$(tr -d '\r' <"$target")"
  rm -f "$target"
}

# The save dialog's second file type writes what figmerg-cli --objects writes, chosen through the
# dialog's own file-type box; the next save dialog, the program still open, opens on it; the first
# type writes what it always wrote; a name typed without an extension gets the .obj one.
test_save_types() {
  local case="save dialog file types" first="OBJ files" second="OBJ, one object per figure (*.obj)"
  program_start "$case" "$M" "$FIGMERG" "$M\\Fig.obj" || return
  expect_save "$case" Meshes Figcons.obj || { program_abandon; return; }
  check_until "$case: the first type is chosen when the dialog opens" "$first" winctl get "$WIN" 0x470
  winctl choose "$WIN" 0x470 1
  check_until "$case: the second type chosen" "$second" winctl get "$WIN" 0x470
  winctl set "$WIN" 0x47c "$M\\Typed.obj"
  press_and_wait_gone "$WIN" 1
  answer_mode "$case" yes || { program_abandon; return; }
  expect_box "$case: report" "$CREATED" "$M\\Typed.obj" ok || { program_abandon; return; }
  check_output "$case: the second type" "$M\\Typed.obj" "$M\\Fig.obj" all+objects
  menu_open "$case: the next run" "$M\\Fig.obj" || { program_abandon; return; }
  expect_save "$case: the next run" Meshes Figcons.obj || { program_abandon; return; }
  check_until "$case: the next save dialog opens on the type chosen before" "$second" \
    winctl get "$WIN" 0x470
  winctl choose "$WIN" 0x470 0
  winctl set "$WIN" 0x47c "$M\\Result Final"
  press_and_wait_gone "$WIN" 1
  answer_mode "$case: the next run" yes || { program_abandon; return; }
  await "$case: the next run's report" "$CREATED" "$WINE_WAIT" || { program_abandon; return; }
  # The first type's pattern, *.OBJ, may give the extension its case, as on Windows.
  local made
  made=$(cd "$(wine_unix_path "$M")" && ls -d "Result Final."[oO][bB][jJ] 2>/dev/null)
  check "$case: a name without an extension gets .obj" "result final.obj" "${made,,}"
  expect_box "$case: the next run's report" "$CREATED" "$M\\${made:-Result Final.obj}" ok ||
    { program_abandon; return; }
  check_output "$case: the first type" "$M\\${made:-Result Final.obj}" "$M\\Fig.obj" all
  program_exit "$case" menu
}

main() {
  local missing=
  for f in "$FIGMERG" "$FIGMERG_TEST" "$CLI"; do [[ -e $f ]] || missing+=" $f"; done
  if [[ -n $missing ]]; then
    echo "FAILED missing:$missing; build with: cmake --preset win64 && cmake --build --preset win64, and cmake -S . -B build && cmake --build build"
    FAILED=1
    finish
    return
  fi
  if ! wine_ready; then
    finish
    return
  fi
  make_fixtures
  check_fixtures
  if [[ -n ${FIGMERG_ONLY:-} ]]; then
    local t
    for t in $FIGMERG_ONLY; do timed "$t"; done
    finish
    return
  fi
  timed test_command_line_run
  timed test_command_line_cases
  timed test_spawned_japanese_path
  local c
  for c in "${TOO_LONG_CASES[@]}"; do timed run_too_long_case "$c"; done
  timed test_several_paths
  timed test_unreadable_inputs
  timed test_shortcuts
  timed test_relative_path
  timed test_idle_window
  timed test_menu_route
  timed test_case_kept
  timed test_drops
  timed test_second_run
  timed test_one_run_at_a_time
  timed test_long_paths
  timed test_long_run
  timed test_close_during_run
  timed test_run_window
  timed test_keys_and_open_during_run
  timed test_release_writes_no_taskbar_log
  timed test_run_window_144dpi
  timed test_read_only_and_ctrl_o
  timed test_device_names
  timed test_killed_run
  timed test_exit_during_question
  timed test_save_types
  finish
}

main

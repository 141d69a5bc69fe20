#!/bin/bash
# GetFileName through the real common dialogs under Wine, driven as a person would: find the
# dialog, read its caption and file name box, type a name, press Open, Save or Cancel, answer
# the dialog's own questions; then check what the probe found in its buffers.
# Prints one line per check and a last line "N passed, N failed"; exits non-zero on a failure.
# Screenshots of every dialog and box go to tests/wine/out/.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/wine_env.sh"
source "$HERE/checks.sh"
source "$HERE/build_wine_tests.sh"
source "$HERE/code_page_env.sh"

OPEN_CAPTION="file to read .OBJ mesh from?"
SAVE_CAPTION="file to output consolidated .OBJ mesh to?"

control_visibility() {
  awk -v id="$2" -v cls="$3" '$1 == id && $2 == cls { print $3; exit }' <<<"$1"
}

PROBE_PID=
PROBE_NAME=
PROBE_OUT=
DIALOG=

# probe_start EXE WRITE SIZE CAPTION INITIAL: runs the probe and waits for its dialog. An EXE
# written sjis:NAME runs with the Japanese system's double-byte code page.
probe_start() {
  PROBE_OUT=$(mktemp "$WINE_TMP/probe.XXXXXX")
  local exe=$1 locale=()
  if [[ $exe == sjis:* ]]; then
    exe=${exe#sjis:}
    locale=(in_japanese)
  fi
  (cd "$WINEPREFIX/drive_c" && "${locale[@]}" wine_run "$WINE_BIN/$exe" "$2" "$3" "$4" "$5" >"$PROBE_OUT" 2>/dev/null) &
  PROBE_PID=$!
  PROBE_NAME=$exe
  DIALOG=$(winctl wait "$4" "$WINE_WAIT")
}

# Waits for the probe to end and returns its exit status; one still running after WINE_WAIT
# seconds is killed (and said on standard error), and that is a failure. probe_value KEY prints
# the value of KEY from its report.
probe_wait() { wine_wait "$PROBE_PID" "$WINE_WAIT" "$PROBE_NAME"; }
probe_value() { sed -n "s/^$1=//p" "$PROBE_OUT"; }

# Closes a dialog that a failed check left open, as its close box would, so that the next case
# does not find it.
probe_abandon() {
  winctl close "$DIALOG" 2>/dev/null
  probe_wait
}

# The dialog shows the caption, filter and initial name it was given; the open form hides its
# read-only box, which would do nothing.
check_dialog() {
  local case=$1 caption=$2 write=$3 shown=$4
  check_until "$case: dialog caption" "\"$caption\"" quoted_caption "$DIALOG"
  check_until "$case: name box shows the initial name" "$shown" shown_text "$DIALOG" 0x47c ComboBoxEx32
  check_until "$case: file type is the OBJ filter" "OBJ files" shown_text "$DIALOG" 0x470 ComboBox
  if ((write == 0)); then
    check_until "$case: read-only box hidden" hidden shown_visibility "$DIALOG" 0x410 Button
  fi
}

shown_visibility() { control_visibility "$(winctl show "$1")" "$2" "$3"; }

# Folders and files on the prefix's C: drive, in the mixed case a user's disk has.
LONG_DIR='C:\DeepMeshFolder'$(printf 'X%.0s' $(seq 84))'\PoserExports'$(printf 'Y%.0s' $(seq 77))
LONG_OPEN="$LONG_DIR\\Long.OBJ"
LONG_SAVE="$LONG_DIR\\Lone.OBJ"
# Paths that a buffer of 256 bytes cannot hold: 256 bytes of ASCII, and 285 bytes of UTF-8.
TOO_LONG_256='C:\Meshes\'$(printf 'L%.0s' $(seq 242)).OBJ
WIDE_DIR='C:\Meshes\'$(printf '测%.0s' $(seq 60))
TOO_LONG_UTF8="$WIDE_DIR\\$(printf '测%.0s' $(seq 30)).OBJ"
# In Shift-JIS the second byte of ア is 0x41, an "A": the path must come back byte for byte.
SJIS_DIR='C:\アニメ'

make_fixtures() {
  mkdir -p "$(wine_unix_path 'C:\Meshes')" "$(wine_unix_path "$LONG_DIR")" \
    "$(wine_unix_path "$WIDE_DIR")" "$(wine_unix_path "$SJIS_DIR")"
  local f
  for f in 'C:\Meshes\Fig.OBJ' 'C:\Meshes\Café-测试.OBJ' "$LONG_OPEN" "$TOO_LONG_256" \
    "$TOO_LONG_UTF8" "$SJIS_DIR\\Fig.obj" "$SJIS_DIR\\アニメx"; do
    echo "v 0 0 0" >"$(wine_unix_path "$f")"
  done
}

# One person at one dialog: what it is given, what it shows, what is typed, which button is
# pressed, and what the buffers hold afterwards: the return (2 for a path too long for the
# buffer), the path buffer, the title buffer, and the output name the run would propose from the
# path buffer ("-" leaves it unchecked).
#  case|exe|write|size|initial|shown|typed|button|want_ret|want_file|want_tit|want_proposal
CASES=(
  "open a typed name|get_file_name_probe.exe|0|256|||C:\\Meshes\\Fig.OBJ|1|1|C:\\Meshes\\Fig.OBJ|Fig.OBJ|C:\\Meshes\\Figcons.obj"
  "save the proposed name|get_file_name_probe.exe|1|512|C:\\Meshes\\Figcons.obj|Figcons.obj||1|1|C:\\Meshes\\Figcons.obj|Figcons.obj"
  "cancel the open form|get_file_name_probe.exe|0|256|C:\\Meshes\\Prev.OBJ|Prev.OBJ||2|0|C:\\Meshes\\Prev.OBJ|"
  "cancel the save form|get_file_name_probe.exe|1|512|C:\\Meshes\\FigCons.OBJ|FigCons.OBJ||2|0|C:\\Meshes\\FigCons.OBJ|"
  "cancel keeps accented letters|get_file_name_probe.exe|0|256|C:\\Meshes\\ÀÉ Ünï.OBJ|ÀÉ Ünï.OBJ||2|0|C:\\Meshes\\ÀÉ Ünï.OBJ|"
  "open a 200-character path|get_file_name_probe.exe|0|256|||$LONG_OPEN|1|1|$LONG_OPEN|Long.OBJ"
  "save a 200-character path|get_file_name_probe.exe|1|512|||$LONG_SAVE|1|1|$LONG_SAVE|Lone.OBJ"
  "a path longer than the buffer is too long|get_file_name_probe.exe|0|128|||$LONG_OPEN|1|2||Long.OBJ|-"
  "a 256-byte path in 256 bytes is too long|get_file_name_probe.exe|0|256|C:\\Meshes\\Prev.OBJ|Prev.OBJ|$TOO_LONG_256|1|2|C:\\Meshes\\Prev.OBJ|${TOO_LONG_256##*\\}|-"
  "a 285-byte UTF-8 path is too long|get_file_name_probe_utf8.exe|0|256|C:\\Meshes\\Prev.OBJ|Prev.OBJ|$TOO_LONG_UTF8|1|2|C:\\Meshes\\Prev.OBJ|${TOO_LONG_UTF8##*\\}|-"
  "open a name outside the code page|get_file_name_probe_utf8.exe|0|256|||C:\\Meshes\\Café-测试.OBJ|1|1|C:\\Meshes\\Café-测试.OBJ|Café-测试.OBJ|C:\\Meshes\\Café-测试cons.obj"
  "Shift-JIS: second bytes that look like capitals|sjis:get_file_name_probe.exe|0|256|||$SJIS_DIR\\Fig.obj|1|1|C:\\アニメ\\Fig.obj|Fig.obj|C:\\アニメ\\Figcons.obj"
  "Shift-JIS: last four bytes inside a character|sjis:get_file_name_probe.exe|0|256|||$SJIS_DIR\\アニメx|1|1|C:\\アニメ\\アニメx|アニメx|C:\\アニメ\\アニメxcons.obj"
  "Shift-JIS: cancel keeps the characters|sjis:get_file_name_probe.exe|0|256|$SJIS_DIR\\Prev.OBJ|Prev.OBJ||2|0|C:\\アニメ\\Prev.OBJ||C:\\アニメ\\Prevcons.obj"
)

run_case() {
  local case exe write size initial shown typed button want_ret want_file want_tit want_proposal
  IFS='|' read -r case exe write size initial shown typed button want_ret want_file want_tit \
    want_proposal <<<"$1"
  local caption=$OPEN_CAPTION
  ((write)) && caption=$SAVE_CAPTION
  probe_start "$exe" "$write" "$size" "$caption" "$initial"
  if [[ -z $DIALOG ]]; then
    check "$case: dialog appears" yes no
    return
  fi
  check_dialog "$case" "$caption" "$write" "$shown"
  [[ -n $typed ]] && winctl set "$DIALOG" 0x47c "$typed"
  screenshot "get_file_name-${case// /_}" "$DIALOG"
  winctl press "$DIALOG" "$button"
  if ! probe_wait; then
    check "$case: dialog closes" yes no
    return
  fi
  check "$case: returns $want_ret" "$want_ret" "$(probe_value ret)"
  [[ $want_file != - ]] && check "$case: path buffer" "$want_file" "$(probe_value file)"
  check "$case: title buffer" "$want_tit" "$(probe_value tit)"
  [[ ${want_proposal:--} != - ]] && check "$case: proposed output name" "$want_proposal" "$(probe_value proposal)"
  check "$case: nothing written past the buffer" intact "$(probe_value guard)"
}

# A question box's two buttons: "&Yes|&No".
yes_no_buttons() {
  local listing
  listing=$(winctl show "$1")
  echo "$(control_text "$listing" 0x6 Button)|$(control_text "$listing" 0x7 Button)"
}

# yes when a box shows a text.
box_says_something() { [[ -n $(shown_text "$1" 0xffff Static) ]] && echo yes || echo no; }

# Pressing the default button opens a box owned by the dialog; prints the box's handle.
press_for_box() {
  winctl press "$DIALOG" 1
  winctl wait-owned "$DIALOG" 10
}

# The save form asks before it replaces a file: No keeps the dialog open, Yes accepts the name.
test_overwrite_question() {
  local case="save over an existing file" box
  probe_start get_file_name_probe.exe 1 512 "$SAVE_CAPTION" 'C:\Meshes\Figcons.obj'
  winctl set "$DIALOG" 0x47c 'C:\Meshes\Fig.OBJ'
  box=$(press_for_box)
  check "$case: a question box appears" yes "$([[ -n $box ]] && echo yes || echo no)"
  [[ -n $box ]] || { probe_abandon; return; }
  screenshot get_file_name-overwrite_question "$box"
  check_until "$case: the box asks yes or no" "&Yes|&No" yes_no_buttons "$box"
  winctl press "$box" 7
  winctl wait-gone "$box" 10
  check "$case: No keeps the dialog open" 1 "$(winctl wait-gone "$DIALOG" 2 2>/dev/null; echo $?)"
  box=$(press_for_box)
  [[ -n $box ]] && winctl press "$box" 6
  probe_wait
  check "$case: Yes returns 1" 1 "$(probe_value ret)"
  check "$case: path buffer" 'C:\Meshes\Fig.OBJ' "$(probe_value file)"
  check "$case: title buffer" Fig.OBJ "$(probe_value tit)"
}

# The open form refuses a name that does not exist: a box says so and the dialog stays.
test_missing_name_refused() {
  local case="open a missing name" box
  probe_start get_file_name_probe.exe 0 256 "$OPEN_CAPTION" 'C:\Meshes\Prev.OBJ'
  winctl set "$DIALOG" 0x47c 'C:\Meshes\Missing.OBJ'
  box=$(press_for_box)
  check "$case: a box appears" yes "$([[ -n $box ]] && echo yes || echo no)"
  [[ -n $box ]] || { probe_abandon; return; }
  screenshot get_file_name-missing_name "$box"
  check_until "$case: the box says so" yes box_says_something "$box"
  winctl press "$box" 1
  winctl wait-gone "$box" 10
  check "$case: the dialog stays" 1 "$(winctl wait-gone "$DIALOG" 2 2>/dev/null; echo $?)"
  winctl press "$DIALOG" 2
  probe_wait
  check "$case: cancel afterwards returns 0" 0 "$(probe_value ret)"
  check "$case: earlier name kept as it was" 'C:\Meshes\Prev.OBJ' "$(probe_value file)"
}

main() {
  if ! wine_ready; then
    finish
    return
  fi
  check "fixture: the long paths have 200 characters" "200 200" "${#LONG_OPEN} ${#LONG_SAVE}"
  check "fixture: the paths too long have 256 and 285 bytes" "256 285" \
    "$(printf %s "$TOO_LONG_256" | wc -c) $(printf %s "$TOO_LONG_UTF8" | wc -c)"
  if ! japanese_locale; then
    check "a Japanese locale can be built (Debian's locales package)" yes no
  fi
  make_fixtures
  local c
  for c in "${CASES[@]}"; do run_case "$c"; done
  test_overwrite_question
  test_missing_name_refused
  finish
}

main

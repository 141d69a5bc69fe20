#!/usr/bin/env bash
# figmerg's message boxes as a user reads them, at 96 and 144 dots per inch: each box the program
# shows, with the shortest texts it can have, through the program's own box code and manifest.
# Every box shows its whole caption (the caption's text, a caption button and the frame fit in
# the box's width, measured in the caption's own font), keeps its text exactly, and closes with
# its button. Screenshots of every box go to tests/wine/out/.
# Prints one line per check and "N passed, N failed".
#   tests/wine/test_boxes.sh [BUILD_DIR]     (default build-win64; see wine_env.sh)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/wine_env.sh"
source "$HERE/checks.sh"
source "$HERE/build_wine_tests.sh"

HELP_TEXT='In a 3D graphics .OBJ file which was exported by Poser in "each body part as a group" mode, consolidate each Poser model into one group. You can choose to operate on all the models, or only on those groups which have the names of usual parts of Poser human models. This program will accept drag-and-drop.'
MODE_TEXT="consolidate all model parts (yes), or only human parts (no)?"
LONG_PATH='C:\Poser Exports\'$(printf 'Scene%.0s' $(seq 10))'.obj'
# The longest path the program takes, 259 characters, in short folders (none starts with an n, so
# that a line break, shown as \n, is never mistaken for a backslash before one).
PATH_259='C:\Poser Exports'
for ((i = 1; ${#PATH_259} + 8 < 259 - 9; i++)); do PATH_259+=$(printf '\\Scene%02d' "$i"); done
PATH_259+='\'$(printf 'x%.0s' $(seq $((259 - ${#PATH_259} - 5))))'.obj'
# A path whose name alone is wider than the screen.
WIDE_NAME='C:\Meshes\'$(printf 'N%.0s' $(seq 240))'.obj'

# Every box the program shows, with its style (0x30 a warning, 0 a plain OK, 0x40004 the mode
# question) and the button that closes it; "wide" last for a caption wider than the screen, which
# cannot show whole: it is cut with "...", keeping its start and its file's name. A path too wide
# for the screen is shown in lines that fit it, broken after a backslash where one comes.
#  case|caption|text|style|button[|wide]
BOXES=(
  "not an .OBJ name|this is not an .OBJ file|C:\\a|0x30|1"
  "unreadable|I can't read this file|C:\\a.obj|0x30|1"
  "unwritable|I can't write this file|C:\\a.obj|0x30|1"
  "not exported by Poser|this file weren't exported by Poser, or it ain't a mesh file|C:\\a.obj|0x30|1"
  "created|I have created this .OBJ mesh file|C:\\a.obj|0|1"
  "path too long|this path is too long|C:\\a|0x30|1"
  "out of memory in a run|I ran out of memory|C:\\a.obj|0x30|1"
  "out of memory|figmerg|I ran out of memory|0x30|1"
  "mode question|figmerg|$MODE_TEXT|0x40004|6"
  "one at a time|figmerg|one file at a time please|0x30|1"
  "drop of several files|dragdrop|one file at a time please|0x30|1"
  "reading a short path|C:\\a.obj|reading this file|0|1"
  "reading a long path|$LONG_PATH|reading this file|0|1"
  "help|figmerg help|$HELP_TEXT|0|1"
  "path too long, of 259 characters|this path is too long|$PATH_259|0x30|1"
  "created, a name wider than the screen|I have created this .OBJ mesh file|$WIDE_NAME|0|1"
  "can't read, the path and the reason|I can't read this file|$PATH_259\n\nThe system cannot find the file specified.|0x30|1"
  "reading a path wider than the screen|$PATH_259|reading this file|0|1|wide"
)

# yes when the box's caption, one caption button and its frame fit in its width; else the figures.
caption_fits() {
  local text_w button_w frame_w width
  read -r text_w button_w frame_w width < <(winctl caption-fit "$1")
  if ((text_w + button_w + frame_w <= width)); then
    echo yes
  else
    echo "no: caption $text_w + button $button_w + frame $frame_w > box $width"
  fi
}

# The end of a window's caption after its last backslash, and its closing quote.
caption_end() { local c; c=$(quoted_caption "$1"); echo "${c##*\\}"; }

# yes when every line of the box's text but the last ends in a backslash; else the lines.
lines_end_in_backslash() {
  shown_text "$1" 0xffff Static | awk -F'\\\\n' '{
      for (i = 1; i < NF; i++) if ($i !~ /\\$/) { print "no: " $0; exit }
      print (NF > 1 ? "yes" : "no: one line")
    }'
}

run_box() {
  local dpi=$1 case caption text style button wide box fit
  IFS='|' read -r case caption text style button wide <<<"$2"
  case="$dpi dpi, $case"
  # The probe takes a line break as \n, as the program's texts hold it.
  "$WINE" "$WINE_BIN/box_probe.exe" "$caption" "${text//\\n\\n/$'\n\n'}" "$style" >"$WINE_TMP/answer" 2>/dev/null &
  local pid=$!
  box=$(winctl wait-cut "$caption" 30 2>/dev/null)
  if [[ -z $box ]]; then
    check "$case: the box appears" yes no
    wine_end "$pid" box_probe.exe
    return
  fi
  screenshot "box-${dpi}dpi-${case#* dpi, }" "$box"
  if [[ $wide == wide ]]; then
    check_until "$case: the caption is cut with ..., its start and its end kept" "\"$caption\"" \
      cut_caption "$box" "$caption"
    check_until "$case: the caption ends in the file's name" "${caption##*\\}\"" caption_end "$box"
  else
    check_until "$case: the whole caption shows (caption + button + frame <= box)" yes caption_fits "$box"
  fi
  check_until "$case: the text" "$text" shown_unwrapped "$box" 0xffff Static "$text"
  check_until "$case: the box is on the screen" yes on_screen "$box"
  [[ $text == "$PATH_259" ]] &&
    check_until "$case: the path's lines end in a backslash" yes lines_end_in_backslash "$box"
  if ((style & 0x40000)); then
    check_until "$case: kept above every other window" topmost winctl topmost "$box"
  fi
  winctl press "$box" "$button"
  wine_wait "$pid" 20 box_probe.exe
  if (($? != 124)); then
    check "$case: closed by its button" "answer=$button" "$(tr -d '\r' <"$WINE_TMP/answer")"
  else
    check "$case: closed by its button" "answer=$button" "no: still running after 20 s, killed"
  fi
}

main() {
  local dpi row
  wine_build_all || { check "build of the Wine test programs" yes no; finish; return; }
  for dpi in 96 144; do
    if ! WINE_DPI=$dpi wine_start; then
      check "$dpi dpi: start of Xvfb and Wine" yes no
      continue
    fi
    for row in "${BOXES[@]}"; do run_box "$dpi" "$row"; done
    wine_stop
  done
  finish
}

main

#!/usr/bin/env bash
# figmerg-cli.exe under Wine: the same bytes and exit codes as the native tool for the same
# input, through standard input and output and through files, with a name outside ASCII.
# A console program: no display. Prints one line per check and "N passed, N failed".
#   tests/wine/test_cli.sh [BUILD_DIR]     (default build-win64; see wine_env.sh)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
source "$HERE/wine_env.sh"
source "$HERE/checks.sh"

build=$FIGMERG_WIN_BUILD
exe=$build/figmerg-cli.exe
native=${FIGMERG_CLI:-$ROOT/build/figmerg-cli}
for f in "$exe" "$native"; do
  [[ -e $f ]] || { echo "FAILED $f is missing; build with scripts/test.sh"; finish; exit 1; }
done

wine_start_console || { echo "FAILED start of Wine"; FAILED=1; finish; exit 1; }
work=$WINE_TMP

# Runs the Windows tool in $work/files (drive Z: maps the whole file system) and sets RC, OUT
# and ERR; the console's CR before LF is taken out of the reports, never out of the mesh.
files=$work/files
mkdir -p "$files"
run() {
  (cd "$files" && wine_run "$exe" "$@" >"$work/out" 2>"$work/err")
  RC=$?
  ERR=$(tr -d '\r' <"$work/err")
}

sample=$ROOT/examples/two_figures.obj
cp "$sample" "$files/fig.obj"
printf 'v 1 2 3\ng Box_1:2\rf 1 2 3' >"$files/props.obj"
# Object names longer than the filter keeps in memory, compared through its scratch files, some
# with trailing blanks that reach into them too, and an object line of the input.
long=$(head -c 70000 /dev/zero | tr '\0' n)
blanks=$(head -c 70000 /dev/zero | tr '\0' ' ')
printf 'g hip:%s\r\ng chest:%s\r\ng %s:1\r\ng %s:1\r\ng hip:%sx\r\n' \
  "$long" "$long" "$long" "$long" "$long" >"$files/long.obj"
printf 'o Figure_%s%s\r\ng hip:%s\r\ng chest:%s%s\r\nf 1 2 3\r\ng hip:%s\t\r\n' \
  "$long" "$blanks" "$long" "$long" "$blanks" "$long" >>"$files/long.obj"
printf '# an older rig\r\nrButtock\r\n  hip \r\n' >"$files/parts.txt"

for mode in "--all" "--human" "--all --objects" "--human --objects" "--parts parts.txt --objects"; do
  for input in fig.obj props.obj long.obj; do
    # shellcheck disable=SC2086
    (cd "$files" && "$native" $mode - <"$input" >"$work/want" 2>/dev/null)
    want_rc=$?
    # shellcheck disable=SC2086
    run $mode - <"$files/$input"
    check "$mode - on $input: exit code" "$want_rc" "$RC"
    check "$mode - on $input: the same bytes as the native tool" \
      same "$(cmp -s "$work/want" "$work/out" && echo same)"
  done
done

"$native" --force --human -o "$work/want" "$files/fig.obj" >/dev/null
run --human fig.obj
check "proposed name: exit code" 0 "$RC"
check "proposed name: the output" same "$(cmp -s "$work/want" "$files/figcons.obj" && echo same)"
check "proposed name: the report" \
  "I have created this .OBJ mesh file: figcons.obj (108 groups rewritten, 2 figures)" \
  "$(tr -d '\r' <"$work/out")"

run --human fig.obj
check "existing output: refused" 2 "$RC"
check "existing output: the message" "figmerg-cli: figcons.obj already exists; --force replaces it" "$ERR"

run --all --force -o fig.obj fig.obj
"$native" --force --all -o "$work/want" "$sample" >/dev/null
check "the input as its own output: exit code" 0 "$RC"
check "the input as its own output: replaced whole" same "$(cmp -s "$work/want" "$files/fig.obj" && echo same)"
check "the input as its own output: nothing else left" "fig.obj figcons.obj long.obj parts.txt props.obj" "$(ls "$files" | xargs)"

run gone.obj
check "missing input: exit code" 3 "$RC"
check "missing input: names the file" yes "$([[ $ERR == "figmerg-cli: can't read gone.obj: "* ]] && echo yes || echo "no: $ERR")"
check "missing input: no output" no "$([[ -e $files/gonecons.obj ]] && echo yes || echo no)"

name='café-测试.obj'
cp "$sample" "$files/$name"
run --all "$name"
"$native" --force --all -o "$work/want" "$sample" >/dev/null
check "a name outside ASCII: exit code" 0 "$RC"
check "a name outside ASCII: its proposal holds the output" same \
  "$(cmp -s "$work/want" "$files/café-测试cons.obj" && echo same)"

# Names whose last four bytes are not four characters of the file's own name get cons.obj
# appended: never a name in another folder, never half a character.
#  input|proposal
PROPOSALS=(
  "模型|模型cons.obj"
  'sub\ab\xy|sub\ab\xycons.obj'
  "sub/cd/zw|sub/cd/zwcons.obj"
)
mkdir -p "$files/sub/ab" "$files/sub/cd"
for row in "${PROPOSALS[@]}"; do
  input=${row%%|*}
  proposal=${row#*|}
  unix_input=${input//\\//}
  unix_proposal=${proposal//\\//}
  cp "$sample" "$files/$unix_input"
  before=$(cd "$files" && find . | LC_ALL=C sort | paste -sd' ')
  run --all "$input"
  check "proposal for $input: exit code" 0 "$RC"
  check "proposal for $input: written as $proposal" same \
    "$(cmp -s "$work/want" "$files/$unix_proposal" && echo same)"
  check "proposal for $input: nothing else new" "$before" \
    "$(cd "$files" && find . | grep -vxF "./$unix_proposal" | LC_ALL=C sort | paste -sd' ')"
done

# Without --force an existing output is refused however long its path: the look and the write
# go through the same long form of the path.
long=
for c in a b c d e; do long+=$(printf "$c%.0s" {1..60})'\'; done
mkdir -p "$files/${long//\\//}"
cp "$sample" "$files/${long//\\//}x.obj"
printf 'OLD CONTENT' >"$files/${long//\\//}xcons.obj"
run "${long}x.obj"
check "a path over 260 characters: refused without --force" 2 "$RC"
check "a path over 260 characters: the message" \
  "figmerg-cli: ${long}xcons.obj already exists; --force replaces it" "$ERR"
check "a path over 260 characters: the old output kept" "OLD CONTENT" "$(cat "$files/${long//\\//}xcons.obj")"
run --force "${long}x.obj"
check "a path over 260 characters: replaced with --force" 0 "$RC"
check "a path over 260 characters: nothing else left" "x.obj xcons.obj" "$(ls "$files/${long//\\//}" | xargs)"
rm -rf "${files:?}/a"*

# In a folder where two names differ only in case (a case-sensitive Unix folder), a replace
# that cannot finish puts the old output back under its own name.
mkdir "$files/case"
cp "$sample" "$files/case/Dup.obj"
printf 'OLD' >"$files/case/dup.obj"
run --force -o 'case\dup.obj' 'case\Dup.obj'
check "names differing in case: the replace fails" 3 "$RC"
check "names differing in case: the old output back under its own name" OLD "$(cat "$files/case/dup.obj")"
check "names differing in case: the input untouched" same "$(cmp -s "$sample" "$files/case/Dup.obj" && echo same)"
check "names differing in case: nothing else left" "Dup.obj dup.obj" "$(LC_ALL=C ls "$files/case" | xargs)"
rm -rf "${files:?}/case"

# An interrupted or killed run leaves the old output and nothing else: until the rename the new
# file has a delete disposition, which the system carries out however the process ends. The
# input is a pipe that stays open, so the run is under way when the signal comes.
mkfifo "$work/in.fifo"
for sig in INT TERM KILL; do
  printf 'OLD' >"$files/out.obj"
  before=$(ls "$files" | xargs)
  # A job of its own: a background job of a script would ignore SIGINT.
  set -m
  (cd "$files" && exec "$WINE" "$exe" --force -o out.obj '..\in.fifo' >/dev/null 2>&1) &
  pid=$!
  set +m
  exec 3>"$work/in.fifo"
  cat "$sample" >&3
  seen=no
  for ((i = 0; i < 300; i++)); do
    compgen -G "$files/~figmerg-*" >/dev/null && seen=yes && break
    sleep 0.1
  done
  # The file gets its disposition a moment after its name, and a kill in that moment leaves it
  # behind: the signal comes once the run is surely past it, waiting for more input.
  sleep 0.5
  # As a terminal's Ctrl-C would, and to the program itself: a 32-bit program in a 64-bit prefix
  # runs behind a start.exe that passes no signal on.
  wine_signal "$sig" "$pid" figmerg-cli.exe
  wine_wait "$pid" "$WINE_WAIT" figmerg-cli.exe
  rc=$?
  exec 3>&-
  # Wine's server closes an ended process's handles, and so removes the file, a moment later.
  for ((i = 0; i < 100; i++)); do
    compgen -G "$files/~figmerg-*" >/dev/null || break
    sleep 0.1
  done
  check "SIG$sig mid-run: the run was under way" yes "$seen"
  check "SIG$sig mid-run: the run ended" yes "$( ((rc != 124)) && echo yes || echo "no: still running after ${WINE_WAIT}s")"
  check "SIG$sig mid-run: the exit status says so" yes "$( ((rc != 0)) && echo yes || echo "no: $rc")"
  check "SIG$sig mid-run: the old output kept" OLD "$(cat "$files/out.obj")"
  check "SIG$sig mid-run: nothing else left" "$before" "$(ls "$files" | xargs)"
done

# Reports never go into data on standard output, whichever input comes first.
cp "$sample" "$files/scene.obj"
"$native" --all - <"$files/props.obj" >"$work/want" 2>/dev/null
(cd "$files" && wine_run "$exe" --all scene.obj - <"$files/props.obj" >"$work/out" 2>"$work/err")
RC=$?
ERR=$(tr -d '\r' <"$work/err")
check "a file, then standard input: exit code" 0 "$RC"
check "a file, then standard input: nothing but the data on standard output" same \
  "$(cmp -s "$work/want" "$work/out" && echo same)"
check "a file, then standard input: both reports on standard error" \
  "I have created this .OBJ mesh file: scenecons.obj (109 groups rewritten, 3 figures)
I have created this .OBJ mesh file: standard output (1 group rewritten, 1 figure)" "$ERR"

# A report or listing that cannot be written is a failure.
for args in "--list scene.obj" "--force scene.obj"; do
  (cd "$files" && wine_run "$exe" $args >/dev/full 2>"$work/err")
  RC=$?
  check "$args into a full device: exit code" 3 "$RC"
  check "$args into a full device: the message" \
    "figmerg-cli: can't write standard output: No space left on device" "$(tr -d '\r' <"$work/err")"
done

# A scratch file that cannot be made is blamed on its folder, not on the output.
awk 'BEGIN { printf "g "; for (i = 0; i < 5000; i++) printf "%0100d", 0; printf ":1\r\n" }' \
  >"$files/big.obj"
# The temporary folder comes from TMP or TEMP, which Wine sets itself: cmd sets them first.
exe_path=$(wine_path "$exe")
(cd "$files" && wine_run cmd /c \
  "set TMP=Z:\\nonexistent&& set TEMP=Z:\\nonexistent&& $exe_path big.obj" >"$work/out" 2>"$work/err")
RC=$?
ERR=$(tr -d '\r' <"$work/err")
check "missing scratch folder: exit code" 3 "$RC"
check "missing scratch folder: names the folder" yes \
  "$([[ $ERR == "figmerg-cli: can't use a scratch file in Z:\\nonexistent: "* ]] && echo yes || echo "no: $ERR")"
check "missing scratch folder: no output" no "$([[ -e $files/bigcons.obj ]] && echo yes || echo no)"

# As Windows console tools do: "/?" and "/h" show the help, "*" and "?" are expanded by the tool
# itself (cmd.exe hands them over as typed), and a pattern that matches nothing is named.
"$native" --help >"$work/want"
for switch in /? /h /H; do
  run "$switch"
  check "$switch: exit code" 0 "$RC"
  check "$switch: the help" same "$(tr -d '\r' <"$work/out" | cmp -s "$work/want" - && echo same)"
done
run -- /?
check "-- /?: a name, not the help" "3|figmerg-cli: no file matches /?" "$RC|$ERR"
mapfile -t objs < <(cd "$files" && LC_ALL=C ls -1 -- *.obj)
(cd "$files" && wine_run "$exe" --list "${objs[@]}" >"$work/want" 2>/dev/null)
want_rc=$?
run --list '*.obj'
check "*.obj: exit code" "$want_rc" "$RC"
check "*.obj: every .obj file of the folder (${#objs[@]}), in order" same "$(cmp -s "$work/want" "$work/out" && echo same)"
run --list 'f?g.obj' 'pr*.obj'
check "f?g.obj pr*.obj: both expanded" "fig.obj:|props.obj:" \
  "$(tr -d '\r' <"$work/out" | grep -o '^[a-z]*\.obj:' | paste -sd'|')"
run --list '*.none' fig.obj
check "a pattern that matches nothing: named, nothing done" "3|figmerg-cli: no file matches *.none|" \
  "$RC|$ERR|$(cat "$work/out")"
run -o one.obj '*.obj'
check "-o with a pattern of several files: refused" "2|figmerg-cli: -o takes one input only" \
  "$RC|$(head -n 1 <<<"$ERR")"
check "-o with a pattern of several files: nothing written" no "$([[ -e $files/one.obj ]] && echo yes || echo no)"
# One run knows every input's output: a second *.obj in a folder leaves the first one's outputs
# out, one file under another case is one file, and NUL gets no output beside it.
batch=$files/batch
mkdir -p "$batch"
cp "$sample" "$batch/fig.obj"
(cd "$batch" && wine_run "$exe" '*.obj' >/dev/null 2>&1)
cp "$batch/figcons.obj" "$work/first"
(cd "$batch" && wine_run "$exe" --force '*.obj' >"$work/out" 2>"$work/err")
check "*.obj again: its earlier output left out, with a note" \
  "0|figmerg-cli: note: figcons.obj: left out: it is fig.obj's output|fig.obj figcons.obj" \
  "$?|$(tr -d '\r' <"$work/err")|$(LC_ALL=C ls "$batch" | xargs)"
check "*.obj again: the output made from fig.obj only" same \
  "$(cmp -s "$work/first" "$batch/figcons.obj" && echo same)"
(cd "$batch" && wine_run "$exe" --force fig.obj FIG.OBJ >/dev/null 2>"$work/err")
check "one file in two cases: the second refused" \
  "2|figmerg-cli: FIG.OBJ: refused: it is the same file as fig.obj" "$?|$(tr -d '\r' <"$work/err")"
(cd "$batch" && wine_run "$exe" NUL >/dev/null 2>"$work/err")
check "NUL without -o: refused, nothing beside it" \
  "2|figmerg-cli: NUL: no output beside a pipe, device or descriptor: name one with -o|fig.obj figcons.obj" \
  "$?|$(tr -d '\r' <"$work/err")|$(LC_ALL=C ls "$batch" | xargs)"
rm -rf "$batch"
printf '@echo off\r\ncd /d %s\r\n%s --list *.obj\r\n' "$(wine_path "$files")" "$(wine_path "$exe")" >"$work/glob.bat"
wine_run cmd /c "$(wine_path "$work/glob.bat")" >"$work/out" 2>/dev/null
check "*.obj typed in cmd.exe: every .obj file listed" same \
  "$(tr -d '\r' <"$work/out" | cmp -s <(tr -d '\r' <"$work/want") - && echo same)"

# In a console a name outside ASCII shows as its characters, whatever the console's code page:
# the tool writes text there as UTF-16. (script gives Wine a terminal, which Wine makes a
# console; its cursor codes are taken out.)
if command -v script >/dev/null; then
  LANG=C.UTF-8 script -qec "cd '$files' && '$WINE' '$exe' --list 'café-测试.obj'" /dev/null \
    </dev/null >"$work/console" 2>&1
  check "a name outside ASCII in a console: shown as its characters" yes \
    "$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console" | grep -qF 'café-测试.obj:' && echo yes || echo "no: $(head -c 200 "$work/console" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')")"
fi

# Control bytes from the file are shown escaped, as the native tool shows them.
printf 'g \033[2J\033]0;owned\007:1\177\ng a\000b:\302\233x\n' >"$files/ctl.obj"
"$native" --list "$files/ctl.obj" 2>/dev/null | sed "s|^$files/||" >"$work/want"
(cd "$files" && wine_run "$exe" --list ctl.obj >"$work/out" 2>/dev/null)
check "control bytes in names: escaped as by the native tool" same \
  "$(tr -d '\r' <"$work/out" | cmp -s "$work/want" - && echo same)"

finish

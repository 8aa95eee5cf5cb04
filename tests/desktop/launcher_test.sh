#!/bin/bash
# Opens zq.sav files the way a file manager does through the desktop entry
# (its Exec line with %f replaced by the file) and checks that zq-register,
# replaced here by a stub that records where and how it ran, runs in the
# file's folder with no arguments; and without a file, in the folder that
# the folder chooser gives.
#
#   launcher_test.sh SOURCE_DESKTOP_FOLDER
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bin=$scratch/bin
mkdir -p "$bin"
cp "$source_dir/zq-register-open" "$bin/"
cat >"$bin/zq-register" <<'STUB'
#!/bin/sh
{ pwd; echo "$#"; } >"$ZQ_STUB_RECORD"
STUB
chmod +x "$bin/zq-register"
export ZQ_STUB_RECORD=$scratch/record

exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[Desktop Action/s/^Exec=//p' "$source_dir/zq-register.desktop")
[ "$exec_line" = "zq-register-open %f" ] || fail "unexpected Exec line: $exec_line"

# Runs the entry's Exec line on file from folder start; sets status and
# stderr_text.
open_through_entry() {
  local start=$1 file=$2
  rm -f "$ZQ_STUB_RECORD"
  set +e
  stderr_text=$(cd "$start" && PATH="$bin:$PATH" zq-register-open "$file" 2>&1 >/dev/null)
  status=$?
  set -e
}

# folder to make | folder to start in | file as the file manager passes it
opens_in_its_folder() {
  local folder=$1 start=$2 file=$3 ran_in argument_count
  mkdir -p "$scratch/$folder"
  : >"$scratch/$folder/zq.sav"
  open_through_entry "$start" "$file"
  [ $status = 0 ] || fail "$file: exit $status: $stderr_text"
  [ -f "$ZQ_STUB_RECORD" ] || fail "$file: zq-register did not run"
  { read -r ran_in; read -r argument_count; } <"$ZQ_STUB_RECORD"
  [ "$ran_in" = "$(cd "$scratch/$folder" && pwd)" ] || fail "$file: ran in $ran_in"
  [ "$argument_count" = 0 ] || fail "$file: ran with $argument_count arguments"
  [ -z "$stderr_text" ] || fail "$file: said $stderr_text"
}
zq_rows opens_in_its_folder \
  "game|/|$scratch/game/zq.sav" \
  "game folder with spaces|/|$scratch/game folder with spaces/zq.sav" \
  "-leading dash|$scratch|-leading dash/zq.sav" \
  "日本語のフォルダ|/|$scratch/日本語のフォルダ/zq.sav" \
  "here|$scratch/here|zq.sav"

# A file of another name: the tool still runs in its folder, and the
# launcher says which zq.sav it will read.
: >"$scratch/game/records.bin"
open_through_entry / "$scratch/game/records.bin"
[ $status = 0 ] && [ "$(head -1 "$ZQ_STUB_RECORD")" = "$scratch/game" ] ||
  fail "another file name: exit $status"
grep -q "not named zq.sav" <<<"$stderr_text" || fail "another file name: said $stderr_text"

# A folder that cannot be entered: a clear line, exit 1, no tool.
open_through_entry / "$scratch/gone/zq.sav"
[ $status = 1 ] && [ ! -e "$ZQ_STUB_RECORD" ] || fail "missing folder: exit $status"
grep -q "cannot enter" <<<"$stderr_text" || fail "missing folder: said $stderr_text"

# Without a file: the folder that the chooser beside the launcher gives
# (a stub here: the menu's real run is desktop.open_from_menu), asked
# anew with --choose; when the chooser is cancelled, no tool.
cat >"$bin/zq-register-choose-folder" <<'STUB'
#!/bin/sh
echo "$*" >"$ZQ_STUB_RECORD.chooser"
[ -n "$ZQ_STUB_FOLDER" ] || exit 1
echo "$ZQ_STUB_FOLDER"
STUB
chmod +x "$bin/zq-register-choose-folder"
# arguments | folder the chooser gives | folder the tool runs in | chooser's arguments
runs_in_the_chosen_folder() {
  local arguments=$1 folder=$2 ran_in=$3 asked=$4
  rm -f "$ZQ_STUB_RECORD" "$ZQ_STUB_RECORD.chooser"
  # shellcheck disable=SC2086 # no arguments or one word
  (cd / && ZQ_STUB_FOLDER=$folder "$bin/zq-register-open" $arguments) ||
    fail "no file ($arguments): exit $?"
  [ "$(cat "$ZQ_STUB_RECORD.chooser")" = "$asked" ] || fail "no file ($arguments): chooser asked with $(cat "$ZQ_STUB_RECORD.chooser")"
  if [ "$ran_in" = none ]; then
    [ ! -e "$ZQ_STUB_RECORD" ] || fail "a cancelled chooser ran the tool"
  else
    [ "$(head -1 "$ZQ_STUB_RECORD")" = "$ran_in" ] || fail "no file ($arguments): ran in $(head -1 "$ZQ_STUB_RECORD")"
  fi
}
zq_rows runs_in_the_chosen_folder \
  "|$scratch/game folder with spaces|$scratch/game folder with spaces|" \
  "--choose|$scratch/game|$scratch/game|--ask" \
  "||none|"

# The zq-register beside the launcher wins over one on PATH.
mkdir -p "$scratch/other"
cat >"$scratch/other/zq-register" <<'STUB'
#!/bin/sh
echo other >"$ZQ_STUB_RECORD"
STUB
chmod +x "$scratch/other/zq-register"
rm -f "$ZQ_STUB_RECORD"
PATH="$scratch/other:$PATH" "$bin/zq-register-open" "$scratch/game/zq.sav"
[ "$(head -1 "$ZQ_STUB_RECORD")" = "$scratch/game" ] || fail "ran the zq-register on PATH"
echo "launcher ok"

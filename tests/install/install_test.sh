#!/usr/bin/env bash
# The install as a reader gets it: `cmake --install` into a fresh prefix, then the installed
# executables run from a folder that holds no tunes and with no --dir.
#  - every installed executable answers --version with its name, this version and a commit;
#  - the reader finds its tunes in the installed data folder: it reaches the menu (the same
#    picture as the build's reader run in the build's tune folder) with the music playing;
#  - the installed tree still works moved elsewhere (nothing found through a compiled-in path);
#  - without the tunes it names the folders it looked in.
#
# install_test.sh BUILD_DIR VERSION REFERENCE_TARVENDEL REFERENCE_RUN_DIR EXECUTABLE...
set -uo pipefail
build="$1" version="$2" reference="$3" referenceRun="$4"
shift 4
executables=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/prefix/usr" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

for name in "${executables[@]}"; do
  exe="$work/prefix/usr/bin/$name"
  [[ -x "$exe" ]] || { fail "$name is not installed"; continue; }
  out="$("$exe" --version 2>&1)"
  status=$?
  [[ $status == 0 ]] || fail "$name --version: status $status"
  [[ "$out" =~ ^$name\ ${version//./\\.}\ \(([0-9a-f]{7,}|unknown)\)$ ]] ||
    fail "$name --version said '$out'"
done

# To the menu with the GUS music; the picture once it stands, and the sound.
script='wait 3
key y
wait 600
settle
shot menu.png'
mkdir "$work/reference" "$work/empty"
(cd "$work/reference" &&
  "$reference" --headless --dir "$referenceRun" --script - --wav sound.wav <<<"$script") ||
  { echo "FAIL: the build's reader did not run"; exit 1; }

# The peak of the WAV's last second, 48 kHz stereo 16-bit after its 44-byte header.
peak() {
  tail -c 192000 "$1" | od -An -v -t d2 |
    awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }'
}

# readsMenu PREFIX: the reader installed under PREFIX, started in the empty folder.
readsMenu() {
  rm -f "$work/empty"/*
  (cd "$work/empty" &&
    "$1/bin/tarvendel" --headless --script - --wav sound.wav <<<"$script" 2>"$work/err")
  local status=$?
  [[ $status == 0 ]] || { fail "$1: the reader ended with $status: $(cat "$work/err")"; return; }
  [[ ! -s "$work/err" ]] || fail "$1: the reader said '$(cat "$work/err")'"
  cmp -s "$work/empty/menu.png" "$work/reference/menu.png" || fail "$1: no menu in menu.png"
  local level
  level="$(peak "$work/empty/sound.wav")"
  ((level > 1000)) || fail "$1: the music's last second peaks at $level"
}
readsMenu "$work/prefix/usr"
mv "$work/prefix/usr" "$work/moved"
readsMenu "$work/moved"

# No tunes anywhere: both folders named, before the program's own message on its screen.
rm "$work/moved/share/tarvendel/zarnetix.000"
(cd "$work/empty" && "$work/moved/bin/tarvendel" --headless --script - <<<"wait 3" 2>"$work/err")
expected="tarvendel: found no zarnetix.000 in $work/empty nor in $work/moved/share/tarvendel"
[[ "$(cat "$work/err")" == "$expected" ]] || fail "without tunes it said '$(cat "$work/err")'"

((failures == 0)) && echo "install: all passed"
exit $((failures > 0))

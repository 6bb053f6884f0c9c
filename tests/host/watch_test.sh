#!/usr/bin/env bash
# tarvendel --issue DIR --watch, headless: a save in the folder while the run waits at the
# script's `rebuild` builds the issue again, and the program, started afresh on it, is back
# on the article page it had, showing the edited text: the same picture as a run of the
# edited issue from the start. A save the builder refuses before it is reported on standard
# error as FILE:LINE:COLUMN, and the run waits on for the next. A program that has ended (no
# tunes to play) is started afresh on the new build too, and the run ends well.
#
# The edits are made once the run has shown the page (its shot is there): the watch is armed
# from the start, so an edit made before the run reaches `rebuild` is not missed either. The
# waits for the run are bounded only to end a hang; nothing is timed.
set -euo pipefail
tarvendel="$1"
content="$2"
tunes="$3"  # the reader's directory, with the tunes
work="$(mktemp -d)"
pid=""
trap '[[ -z "$pid" ]] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

cp -r "$content" "$work/issue"
# To article 6 (Hexaflora, item 5), its second page.
to_the_page() {
  printf 'wait 3\nkey y\nwait 500\nsettle\n'
  for _ in 1 2 3 4 5; do printf 'key down\nsettle\n'; done
  printf 'key enter\nsettle\nkey right\nsettle\n'
}
{ to_the_page; printf 'shot %s\nrebuild\nshot %s\n' "$work/before.png" "$work/after.png"; } \
  >"$work/watch.script"

# Waits until `test` holds, for at most two minutes (a run that hangs).
await() {
  for _ in $(seq 2400); do
    if eval "$1"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "the run ended early: $(cat "$work/err")"; exit 1; }
    sleep 0.05
  done
  echo "waited in vain for: $1"; exit 1
}
# As editors save: written beside, then renamed over the file.
save() {
  printf '%s' "$2" >"$work/issue/articles/.05.txt.new"
  mv "$work/issue/articles/.05.txt.new" "$work/issue/articles/$1"
}

"$tarvendel" --headless --dir "$tunes" --issue "$work/issue" --watch --script "$work/watch.script" \
  2>"$work/err" &
pid=$!
await '[[ -s "$work/before.png" ]]'

article="$(cat "$content/articles/05.txt")"$'\n'
# Line 22 (page 2, row 2) one character too long.
save 05.txt "$(sed '22s/$/x/' <<<"$article")"$'\n'
await 'grep -q "articles/05.txt:22:" "$work/err"'
grep -qx "$work/issue/articles/05.txt:22:81: page 2, row 2: line longer than 80 characters" \
  "$work/err" || { echo "the refusal said: $(cat "$work/err")"; exit 1; }

# A word on that page changed, the page's frame kept.
save 05.txt "$(sed '22s/shape of petals/shape of leaves/' <<<"$article")"$'\n'
saved=$(date +%s%N)
await '[[ -s "$work/after.png" ]]'
shown=$(date +%s%N)
wait "$pid" || { echo "the run failed: $(cat "$work/err")"; exit 1; }
pid=""
echo "rebuilt and back on the page $(((shown - saved) / 1000000)) ms after the save"

# The same page of the edited issue, read from the start.
{ to_the_page; printf 'shot %s\n' "$work/expected.png"; } >"$work/fresh.script"
"$tarvendel" --headless --dir "$tunes" --issue "$work/issue" --script "$work/fresh.script"
cmp -s "$work/after.png" "$work/expected.png" ||
  { echo "after the rebuild the page differs from the edited issue's"; exit 1; }
if cmp -s "$work/before.png" "$work/after.png"; then
  echo "the page did not change with the edit"; exit 1
fi

# No tunes: the program ends at once ("Module Not Found"); the script's rebuild still takes
# the next save, and the run ends as the script says.
mkdir "$work/empty"
printf 'wait 3\nkey y\nwait 200\nshot %s\nrebuild\nwait 30\nshot %s\n' \
  "$work/ended.png" "$work/ended-after.png" >"$work/ended.script"
"$tarvendel" --headless --dir "$work/empty" --issue "$work/issue" --watch \
  --script "$work/ended.script" 2>"$work/err" &
pid=$!
await '[[ -s "$work/ended.png" ]]'
save 05.txt "$article"
wait "$pid" || { echo "the run after an ended program failed: $(cat "$work/err")"; exit 1; }
pid=""
[[ -s "$work/ended-after.png" ]] || { echo "no shot after the rebuild"; exit 1; }
echo ok

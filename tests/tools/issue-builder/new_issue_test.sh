#!/usr/bin/env bash
# tarvendel-issue new writes an issue that builds as it is and that the reader shows: the
# headless reader's picture after Enter on the first item changes with the first article's
# text, and with nothing else's; the folder and its issue file show the same. `new` refuses
# a folder that is not empty, and anything that is not a folder.
set -euo pipefail
tool="$1"
reader="$2"
run_dir="$3"  # holds the tunes an issue without its own plays
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$tool" new "$work/zine" >/dev/null
for f in README.md contents.txt farewell.txt articles/welcome.txt font.txt pictures/title.png; do
  [[ -s "$work/zine/$f" ]] || { echo "new wrote no $f"; exit 1; }
done
"$tool" build "$work/zine" "$work/zine.issue"

# Past the sound prompt (no card, no sound) and the title, the menu, then the first article.
cat >"$work/script" <<SCRIPT
wait 3
key n
wait 5
key 6
wait 400
settle
shot $work/menu.png
key enter
settle
shot $work/article.png
SCRIPT
shots() {  # shots ISSUE NAME: the menu and article pictures of ISSUE as NAME-*.png
  "$reader" --headless --dir "$run_dir" --issue "$1" --script "$work/script"
  mv "$work/menu.png" "$work/$2-menu.png"
  mv "$work/article.png" "$work/$2-article.png"
}
shots "$work/zine" folder
shots "$work/zine.issue" file
cmp -s "$work/folder-article.png" "$work/file-article.png" ||
  { echo "the folder and its issue file show different articles"; exit 1; }
if cmp -s "$work/folder-menu.png" "$work/folder-article.png"; then
  echo "Enter on the first item left the menu shown"; exit 1
fi

# A word of the second article changed: the first article's picture stays.
sed -i 's/This article is long enough/This text is long enough/' "$work/zine/articles/longer.txt"
shots "$work/zine" second
cmp -s "$work/folder-article.png" "$work/second-article.png" ||
  { echo "the picture after Enter changed with the second article"; exit 1; }
# A word of the first article changed: its picture changes, the menu's does not.
sed -i '0,/Everything/s/Everything/Each thing/' "$work/zine/articles/welcome.txt"
shots "$work/zine" first
cmp -s "$work/folder-menu.png" "$work/first-menu.png" || { echo "the menu changed"; exit 1; }
if cmp -s "$work/folder-article.png" "$work/first-article.png"; then
  echo "the picture after Enter does not show the first article's text"; exit 1
fi

# Only a new or empty folder is written into.
mkdir "$work/empty"
"$tool" new "$work/empty" >/dev/null
"$tool" build "$work/empty" "$work/empty.issue"
if "$tool" new "$work/zine" 2>"$work/err"; then echo "a full folder was written into"; exit 1; fi
grep -q "zine: exists and is not empty" "$work/err"
touch "$work/plain"
if "$tool" new "$work/plain" 2>"$work/err"; then echo "a file was taken for a folder"; exit 1; fi
grep -q "plain: exists and is not a folder" "$work/err"
echo "ok"

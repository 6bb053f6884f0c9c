#!/usr/bin/env bash
# The command line of tarvendel-issue: encode and decode round-trip files of every size a
# stream can hold, refuse a larger one, a stream cut short and inputs that are no regular
# files, and dump shows the issue's pages; build writes previews where it made a picture.
set -euo pipefail
tool="$1"
content="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for size in 0 1 3 1600 65535; do
  head -c "$size" /dev/urandom >"$work/in"
  "$tool" encode "$work/in" "$work/stream"
  "$tool" decode "$work/stream" "$work/out"
  cmp "$work/in" "$work/out" || { echo "round trip of $size bytes differs"; exit 1; }
done
printf 'the quick planar fox\n%.0s' {1..3200} >"$work/text"
truncate -s 65535 "$work/text"
"$tool" encode "$work/text" "$work/stream"
"$tool" decode "$work/stream" "$work/out"
cmp "$work/text" "$work/out"

head -c 65536 /dev/zero >"$work/big"
if "$tool" encode "$work/big" "$work/stream" 2>"$work/err"; then
  echo "a file of 65536 bytes was accepted"; exit 1
fi
grep -q "more than a stream holds" "$work/err"

# A stream cut short decodes to zero codes, a stream naming no entry is refused.
printf '\x04\x00\x30\xC0\x0C\x20' >"$work/aaaa"
"$tool" decode "$work/aaaa" "$work/out"
[[ "$(cat "$work/out")" == "aaaa" ]]
printf '\x04\x00\x80\x40' >"$work/bad"
if "$tool" decode "$work/bad" "$work/out" 2>/dev/null; then echo "bad stream accepted"; exit 1; fi

# A stream must hold every code of its declared bytes: one cut short, or a length field
# alone, is refused (the missing bytes would read as zeros), and nothing is written.
refused() {  # refused MESSAGE COMMAND...: the command fails within 20 s saying MESSAGE
  local message="$1"; shift
  rm -f "$work/out"
  local status=0
  timeout 20 "$@" 2>"$work/err" || status=$?
  [[ $status != 0 ]] || { echo "accepted: $*"; exit 1; }
  [[ $status != 124 ]] || { echo "hangs: $*"; exit 1; }
  grep -qF -- "$message" "$work/err" || { echo "$*: said $(cat "$work/err")"; exit 1; }
  [[ ! -e "$work/out" ]] || { echo "$*: left an output"; exit 1; }
}
head -c 1600 /dev/urandom >"$work/in"
"$tool" encode "$work/in" "$work/stream"
head -c "$(($(stat -c %s "$work/stream") - 40))" "$work/stream" >"$work/cut"
refused "ends before its declared 1600 bytes" "$tool" decode "$work/cut" "$work/out"
printf '\x40\x06' >"$work/header"
refused "ends before its declared 1600 bytes" "$tool" decode "$work/header" "$work/out"
printf '\x00\x00' >"$work/empty"
"$tool" decode "$work/empty" "$work/out"
[[ ! -s "$work/out" ]]

# Inputs are regular files of a bounded size: a FIFO, an endless device, a directory or a
# file too large for the builder is refused at once, naming it.
mkfifo "$work/fifo"
ln -s /dev/zero "$work/zero"
refused "fifo: is a FIFO, not a regular file" "$tool" decode "$work/fifo" "$work/out"
refused "zero: is a character device, not a regular file" "$tool" decode "$work/zero" "$work/out"
refused "fifo: is a FIFO, not a regular file" "$tool" encode "$work/fifo" "$work/out"
refused "fifo: is a FIFO, not a regular file" "$tool" dump "$work/fifo"
refused "zero: is a character device, not a regular file" "$tool" tables "$work/zero"
truncate -s 5M "$work/large"
refused "large: is larger than the 4194304 bytes" "$tool" dump "$work/large"

if [[ -f "$content/items.txt" ]]; then
  # An article that is a FIFO, or a link to an endless device, in a copy of the issue.
  cp -r "$content" "$work/issue"
  rm "$work/issue/articles/03.txt"
  mkfifo "$work/issue/articles/03.txt"
  refused "articles/03.txt: is a FIFO, not a regular file" "$tool" build "$work/issue" "$work/out"
  rm "$work/issue/articles/03.txt"
  ln -s /dev/zero "$work/issue/articles/03.txt"
  refused "articles/03.txt: is a character device" "$tool" dump "$work/issue"

  # A refusal starts its line with the place as given, FOLDER/FILE:LINE:COLUMN, as a
  # compiler's message does, so that an editor jumps to it.
  rm "$work/issue/articles/03.txt"
  cp "$content/articles/03.txt" "$work/issue/articles/03.txt"
  sed -i '5s/^\(...\)./\1\xe2\x80\x94/' "$work/issue/articles/03.txt"
  refused "" "$tool" build "$work/issue/" "$work/out"
  grep -q "^$work/issue/articles/03.txt:5:4: page 1, row 5: character U+2014" "$work/err" ||
    { echo "build said $(cat "$work/err")"; exit 1; }

  "$tool" dump "$content" >"$work/dump"
  [[ "$(grep -c '^=== menu page' "$work/dump")" == 2 ]]
  [[ "$(grep -c '^=== item ' "$work/dump")" == 26 ]]
  "$tool" tables "$content" | grep -q "^menuPageEnds 13 26$"
  "$tool" build "$content" "$work/issue.img"
  "$tool" dump "$work/issue.img" | cmp - "$work/dump"
  # Issue 4's pictures are its colour numbers as they stand: nothing is made, no preview.
  [[ "$(ls "$work" | grep -c '^issue-.*\.png$')" == 0 ]] || { echo "previews of issue 4"; exit 1; }

  # Without a banner of its own the issue's is drawn from its title: previews of the title
  # and the main screen as the reader shows them go beside the issue file, named after it.
  cp -r "$content" "$work/own"
  rm "$work/own/pictures/banner.png"
  "$tool" build "$work/own" "$work/own.issue" 2>"$work/err"
  grep -qF "made from pictures: pictures/banner.png" "$work/err" || { cat "$work/err"; exit 1; }
  for screen in title main; do
    [[ "$(head -c 8 "$work/own-$screen.png" | od -An -tx1 | tr -d ' ')" == 89504e470d0a1a0a ]] ||
      { echo "no preview own-$screen.png"; exit 1; }
  done
fi
echo ok

#!/usr/bin/env bash
# The command line of tarvendel-issue: encode and decode round-trip files of every size a
# stream can hold, refuse a larger one, and dump shows the issue's pages.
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

if [[ -f "$content/items.txt" ]]; then
  "$tool" dump "$content" >"$work/dump"
  [[ "$(grep -c '^=== menu page' "$work/dump")" == 2 ]]
  [[ "$(grep -c '^=== item ' "$work/dump")" == 26 ]]
  "$tool" tables "$content" | grep -q "^menuPageEnds 13 26$"
  "$tool" build "$content" "$work/issue.img"
  "$tool" dump "$work/issue.img" | cmp - "$work/dump"
fi
echo ok

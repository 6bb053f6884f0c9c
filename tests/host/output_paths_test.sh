#!/usr/bin/env bash
# Every executable that writes a file, pointed at outputs no careful tool replaces: a device
# node, a FIFO, a directory, a name whose temporary name is a link to another file, one of
# the run's inputs, a path under a regular file, a full file system and a read-only folder.
# Each gives its clear error, leaves what was there as it was and leaves no partial output,
# or gives its safe result. The full file system and the read-only folder are small tmpfs
# mounts where the test may mount them (root); without, those cases are skipped.
#
# output_paths_test.sh ISSUE_TOOL MODWRITE TUNES TARVENDEL GUSPLAY CONTENT_DIR
set -uo pipefail
issue="$1" modwrite="$2" tunes="$3" tarvendel="$4" gusplay="$5" content="$6"
work="$(mktemp -d)"
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The inputs the writers take.
printf 'mod M.K.\nsample 1 bass\norder 0\ncell 0 0 0 C-2 01\n' >"$work/tune.txt"
"$modwrite" "$work/tune.txt" "$work/tune.mod" || exit 1
head -c 3000 /dev/urandom >"$work/data"
"$issue" encode "$work/data" "$work/data.lzw" || exit 1
printf 'wait 100\n' >"$work/wav-script.txt"

# write WRITER DIR: WRITER writes its output into DIR under the name `nameOf WRITER` gives,
# its messages into $work/err; the status is the writer's.
nameOf() {
  case "$1" in
    tunes) echo zarnetix.000 ;;
    gusflac) echo out.flac ;;
    gusbatch) echo tune.wav ;;  # --out-dir names the output after the module
    *) echo out ;;
  esac
}
write() {
  local out="$2/$(nameOf "$1")"
  case "$1" in  # none may hang: one that does fails with status 124
    build) timeout -k 5 60 "$issue" build "$content" "$out" ;;
    encode) timeout -k 5 60 "$issue" encode "$work/data" "$out" ;;
    decode) timeout -k 5 60 "$issue" decode "$work/data.lzw" "$out" ;;
    modwrite) timeout -k 5 60 "$modwrite" "$work/tune.txt" "$out" ;;
    tunes) timeout -k 5 60 "$tunes" "$2" ;;
    wav) timeout -k 5 60 "$tarvendel" --headless --dir "$work" --script "$work/wav-script.txt" --wav "$out" ;;
    shot) printf 'wait 2\nshot %s\n' "$out" | timeout -k 5 60 "$tarvendel" --headless --dir "$work" --script - ;;
    gusplay) timeout -k 5 60 "$gusplay" "$work/tune.mod" --wav "$out" --seconds 0.5 ;;
    gusflac) timeout -k 5 60 "$gusplay" "$work/tune.mod" --wav "$out" --seconds 0.5 ;;
    gusbatch) timeout -k 5 60 "$gusplay" --out-dir "$2" "$work/tune.mod" --seconds 0.5 ;;
  esac >/dev/null 2>"$work/err" </dev/null
}
writers=(build encode decode modwrite tunes wav shot gusplay gusflac gusbatch)
# The WAV writers write a pipe in place (a recording can be played as it is made).
streams() { [[ "$1" == wav || "$1" == gusplay || "$1" == gusbatch ]]; }

# refused WRITER STATUS MESSAGE: the writer failed (not by a signal) saying MESSAGE.
refused() {
  if [[ "$2" == 0 ]]; then fail "$1: accepted"; return 1; fi
  if (($2 > 128)); then fail "$1: died with status $2: $(cat "$work/err")"; return 1; fi
  grep -qF -- "$3" "$work/err" || { fail "$1: said '$(cat "$work/err")', not '$3'"; return 1; }
}

# Nothing in DIR but what `expected` lists (no partial output, no temporary file).
onlyThere() {
  local dir="$1"; shift
  local left
  left="$(cd "$dir" && ls -A | sort | tr '\n' ' ')"
  [[ "$left" == "$*" ]] || fail "$dir holds '$left', not '$*'"
}

for w in "${writers[@]}"; do
  name="$(nameOf "$w")"

  # A device node (a copy of /dev/null; a link to it where nodes cannot be made).
  d="$work/$w-device" && mkdir "$d"
  mknod "$d/$name" c 1 3 2>/dev/null || ln -s /dev/null "$d/$name"
  write "$w" "$d"
  refused "$w into a device" $? "is a character device"
  [[ -c "$d/$name" ]] || fail "$w: the device is gone"
  onlyThere "$d" "$name "

  # A FIFO: refused, or for a recording written through once.
  d="$work/$w-fifo" && mkdir "$d" && mkfifo "$d/$name"
  if streams "$w"; then
    timeout 60 cat "$d/$name" >"$work/received" &
    reader=$!
    write "$w" "$d" || fail "$w into a FIFO: $(cat "$work/err")"
    wait "$reader"
    [[ "$(head -c 4 "$work/received")" == RIFF ]] || fail "$w: no recording came through the FIFO"
  else
    write "$w" "$d"
    refused "$w into a FIFO" $? "is a FIFO"
  fi
  [[ -p "$d/$name" ]] || fail "$w: the FIFO is gone"
  onlyThere "$d" "$name "

  # A directory.
  d="$work/$w-directory" && mkdir -p "$d/$name"
  write "$w" "$d"
  refused "$w into a directory" $? "is a directory"
  [[ -d "$d/$name" && -z "$(ls -A "$d/$name")" ]] || fail "$w: the directory changed"

  # The old temporary name a link to another file: that file stays as it was.
  d="$work/$w-link" && mkdir "$d"
  echo victim >"$d/victim"
  ln -s victim "$d/$name.partial"
  write "$w" "$d" || fail "$w beside a linked temporary name: $(cat "$work/err")"
  [[ "$(cat "$d/victim")" == victim ]] || fail "$w wrote through $name.partial"
  [[ -f "$d/$name" && ! -L "$d/$name" && -s "$d/$name" ]] || fail "$w: no output beside the link"
  if [[ "$w" == tunes ]]; then
    onlyThere "$d" "victim zarnetix.000 zarnetix.000.partial zarnetix.001 zarnetix.002 "
  else
    onlyThere "$d" "$name $name.partial victim "
  fi

  # A path under a regular file.
  d="$work/$w-file" && echo plain >"$d"
  write "$w" "$d/folder"
  refused "$w under a regular file" $? "Not a directory"
  [[ "$(cat "$d")" == plain ]] || fail "$w: the file changed"
done

# One of the run's inputs.
cp "$work/data" "$work/input"
"$issue" encode "$work/input" "$work/input" 2>"$work/err"
refused "encode over its input" $? "is the input"
cmp -s "$work/data" "$work/input" || fail "encode changed its input"
"$issue" decode "$work/data.lzw" "$work/data.lzw" 2>"$work/err"
refused "decode over its input" $? "is the input"
cp -r "$content" "$work/issue"
cp "$work/issue/items.txt" "$work/items.txt"
"$issue" build "$work/issue" "$work/issue/items.txt" 2>"$work/err"
refused "build over a source" $? "is one of the issue's sources, items.txt"
cmp -s "$work/items.txt" "$work/issue/items.txt" || fail "build changed its source"
cp "$work/tune.txt" "$work/description"
"$modwrite" "$work/description" "$work/description" 2>"$work/err"
refused "modwrite over its description" $? "is the description"
cmp -s "$work/tune.txt" "$work/description" || fail "modwrite changed its description"

# An input that cannot be read: the message gives the system's reason.
"$modwrite" "$work/missing.txt" "$work/out.mod" 2>"$work/err"
refused "modwrite of a missing description" $? "missing.txt: cannot be read: No such file or directory"

# A recording of a tune that does not load is no recording: nothing is left.
mkdir "$work/unloadable"
head -c 2000 /dev/zero >"$work/unloadable/junk.mod"
timeout -k 5 60 "$gusplay" "$work/unloadable/junk.mod" --wav "$work/unloadable/out.wav" >/dev/null \
  2>"$work/err"
refused "gusplay of a tune that does not load" $? "junk.mod"
onlyThere "$work/unloadable" "junk.mod "

# A full file system: the writer says so, and leaves nothing behind.
full="$work/full" && mkdir "$full"
if mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
  mounts+=("$full")
  head -c 1M /dev/zero >"$full/filler" 2>/dev/null
  for w in "${writers[@]}"; do
    mkdir "$full/$w"
    write "$w" "$full/$w"
    refused "$w on a full file system" $? "No space left on device"
    onlyThere "$full/$w" ""
  done
else
  echo "skipped: a full file system (no tmpfs can be mounted here)"
fi

# A read-only folder.
readonly="$work/readonly" && mkdir "$readonly"
if mount -t tmpfs -o ro,size=64k tmpfs "$readonly" 2>/dev/null; then
  mounts+=("$readonly")
  reason="Read-only file system"
elif chmod a-w "$readonly" && ! touch "$readonly/probe" 2>/dev/null; then
  reason="Permission denied"
else
  reason=""
  echo "skipped: a read-only folder (this user writes into any folder, and cannot mount one)"
fi
if [[ -n "$reason" ]]; then
  for w in "${writers[@]}"; do
    if [[ "$w" == tunes ]]; then
      write "$w" "$readonly/new"  # the tunes' folder cannot be made
      refused "$w in a read-only folder" $? "$readonly/new: $reason"
    else
      write "$w" "$readonly"
      refused "$w in a read-only folder" $? "$reason"
    fi
    onlyThere "$readonly" ""
  done
fi

((failures == 0)) || exit 1
echo ok

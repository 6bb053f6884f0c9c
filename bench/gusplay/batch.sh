#!/usr/bin/env bash
# The batch mode's wall time for a folder of 50 modules (the MODs of the game data packages
# scripts/setup installs, 20 s of each) beside one process at a time for the same files.
# bench/gusplay/batch.sh GUSPLAY_EXE
set -euo pipefail
gusplay="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
i=0
while IFS= read -r module && ((i < 50)); do
  # Each under a name of its own, writable (the player opens its tunes for reading and writing).
  cp "$module" "$work/in/$i.mod"
  chmod u+w "$work/in/$i.mod"
  i=$((i + 1))
done < <(find /usr/share/games -iname '*.mod' -size +10k | sort)
# The files the player refuses (not all of them are MODs it takes) count in both runs alike.
seconds() { date +%s.%N; }
start=$(seconds)
"$gusplay" --out-dir "$work/batch" --seconds 20 "$work"/in/*.mod 2>"$work/batch.txt" || true
batch=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')
start=$(seconds)
mkdir -p "$work/one"
for module in "$work"/in/*.mod; do
  "$gusplay" "$module" --wav "$work/one/$(basename "$module" .mod).wav" --seconds 20 \
    >/dev/null 2>&1 || true
done
one=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')
printf '%d modules, 20 s each: --out-dir %.2f s on %d cores, one process at a time %.2f s (%.1fx)\n' \
  "$i" "$batch" "$(nproc)" "$one" "$(awk -v a="$one" -v b="$batch" 'BEGIN { print a / b }')"
grep -m1 "files:" "$work/batch.txt"

#!/usr/bin/env bash
# The window host under Xvfb: time from launch to the first frame shown, CPU share while the
# test program waits on the retrace (process CPU time over 10 s), peak resident memory.
# Goals: first frame under 70 ms, CPU under 3% of one core, memory under 40 MB.
set -euo pipefail
bin="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:-10}"
if ! command -v Xvfb >/dev/null; then
  echo "bench-window: Xvfb is not installed; the window host is not measured"
  exit 0
fi
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
# No sound device is wanted here: SDL's dummy output keeps the measurement to the host.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
start=$(date +%s%N)
out="$("$bin/tarvendel" --test-program --measure "$seconds" 2>/dev/null)"
echo "$out"
shown=$(sed -n 's/.*at unix ns \([0-9]*\).*/\1/p' <<<"$out")
if [[ -n "$shown" ]]; then
  awk -v s="$start" -v e="$shown" 'BEGIN { printf "launch to first frame: %.1f ms (goal < 70 ms)\n", (e - s) / 1e6 }'
fi
awk '/idle CPU share/ { printf "goal for the CPU share: < 3 %%; measured %s %%\n", $4 }
     /peak resident/ { printf "goal for peak memory: < 40 MB; measured %s MB\n", $4 }' <<<"$out"

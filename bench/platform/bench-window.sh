#!/usr/bin/env bash
# The window host under Xvfb, the reader in its run directory:
#  - launch to the start-up prompt on screen (median of 11), beside `tarvendel --help`;
#  - the CPU share idling at the prompt and on the menu with the GUS music, as --measure
#    prints it and from /proc over 20 s, with the context switches a second and underruns,
#    with the window at 2x (1280 x 960), at 1x (640 x 480, where text mode's 720 x 400 is
#    resampled across) and below 1x, each on a desktop of the size that opens it so;
#  - peak resident memory;
#  - the headless tour (every page of every article) as a multiple of real time, with and
#    without --wav, as the benchmarks of the headless host.
# Goals: prompt on screen at most 50 ms, at most 0.7 % of a core idling, the tour at least
# 1,000x real time with --wav.
set -euo pipefail
bin="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Its version is the reader's it measures.
if [[ "${1:-}" == --version ]]; then
  "$bin/tarvendel" --version | sed 's/^tarvendel /bench-window /'
  exit "${PIPESTATUS[0]}"
fi
run="${TARV_RUN_DIR:-$bin/../run}"
seconds="${1:-20}"
if ! command -v Xvfb >/dev/null; then
  echo "bench-window: Xvfb is not installed; the window host is not measured"
  exit 0
fi
if [[ ! -e "$run/zarnetix.000" ]]; then
  echo "bench-window: no reader directory at $run; set TARV_RUN_DIR"
  exit 0
fi
work="$(mktemp -d)"
mkfifo "$work/fifo"
xvfb=
trap '[[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# A display of the given size (WIDTHxHEIGHT) in place of the one before. -noreset: the server
# stays as it is when its last client leaves, as a desktop's does; otherwise each launch
# measured after another meets a server starting over.
desktop() {
  if [[ -n "$xvfb" ]]; then
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
  fi
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/fifo" >/dev/null 2>&1 &
  xvfb=$!
  local display
  read -r display <"$work/fifo"
  export DISPLAY=":$display"
}
desktop 1600x1200
# No sound device is wanted here: SDL's dummy output keeps the measurement to the host.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
cd "$run"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now() { date +%s%N; }

# The reader's prompt is the program's first change to the screen the machine started with. The
# start is read in microseconds by the shell itself: no process starts between it and the launch.
launches() {
  for _ in $(seq 11); do
    start=${EPOCHREALTIME//[!0-9]/}
    shown=$("$bin/tarvendel" --measure 0.01 2>/dev/null |
      sed -n 's/^first change on screen:.*at unix ns \([0-9]*\).*/\1/p')
    echo $((shown / 1000 - start))
  done | median
}
launches | awk '{ printf "launch to the prompt on screen: %.1f ms median (goal: at most 50 ms)\n", $1 / 1000 }'
# A desktop has a window manager, which the window waits for as it maps.
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  sleep 1  # until it has taken over the display
  launches | awk '{ printf "  with a window manager (openbox): %.1f ms median\n", $1 / 1000 }'
  kill "$manager"
  wait "$manager" 2>/dev/null || true
fi
for _ in $(seq 11); do
  start=${EPOCHREALTIME//[!0-9]/}
  "$bin/tarvendel" --help >/dev/null
  echo $((${EPOCHREALTIME//[!0-9]/} - start))
done | median | awk '{ printf "tarvendel --help: %.1f ms median\n", $1 / 1000 }'

# One idle case: --measure's own figures, and /proc's over the same seconds.
idle() {
  local name="$1" settle="$2"
  shift 2
  "$bin/tarvendel" "$@" --measure "$((seconds + 4))" >"$work/out" 2>/dev/null &
  local pid=$!
  sleep "$settle"
  local size
  size=$(xwininfo -root -tree 2>/dev/null | sed -n 's/.*"Tarvendel".* \([0-9]*x[0-9]*\)+.*/\1/p' | head -1)
  local hz t0 t1 c0 c1
  hz=$(getconf CLK_TCK)
  t0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  c0=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }')
  sleep "$seconds"
  t1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  c1=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }')
  wait "$pid" || true
  echo "== idle: $name${size:+, the window at $size}"
  sed 's/^/   /' "$work/out"
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" -v c="$((c1 - c0))" 'BEGIN {
    printf "   from /proc: %.2f %% of one core over %d s, %.0f context switches a second (goal: at most 0.7 %%)\n",
      100 * (b - a) / hz / s, s, c / s }'
}
# The title takes about five seconds; the script's final wait is what --measure measures.
printf 'wait 30\nkey y\nwait 600\nwait 100000\n' >"$work/menu"
# The window opens at the largest whole multiple of 640 x 480 that the desktop holds below a
# title bar, or at the largest 4:3 size that fits a smaller one.
for screen in 1600x1200 1024x768 640x480; do
  desktop "$screen"
  idle "the start-up prompt" 2
  idle "the menu with the GUS music" 12 --script "$work/menu"
done

# The tour: every article from the menu, every page (Right past the last page does nothing).
{
  printf 'wait 30\nkey y\nwait 400\n'
  for _ in $(seq 26); do
    printf 'key enter\nwait 20\n'
    for _ in $(seq 7); do printf 'key right\nwait 20\n'; done
    printf 'key esc\nwait 20\nkey down\nwait 15\n'
  done
} >"$work/tour"
for wav in yes no; do
  args=(--headless --script "$work/tour")
  [[ $wav == yes ]] && args+=(--wav "$work/tour.wav")
  for _ in 1 2 3 4 5; do
    start=$(now)
    "$bin/tarvendel" "${args[@]}"
    echo $((($(now) - start) / 1000))
  done | median >"$work/wall"
  # The recording's length is the tour's virtual time.
  [[ $wav == yes ]] && bytes=$(stat -c %s "$work/tour.wav")
  awk -v us="$(cat "$work/wall")" -v b="$bytes" -v w="$wav" 'BEGIN {
    v = b / 192000
    printf "headless tour %s --wav: %.1f s of virtual time in %.0f ms, %.0fx real time%s\n",
      w == "yes" ? "with" : "without", v, us / 1000, v / (us / 1e6), w == "yes" ? " (goal: at least 1,000x)" : "" }'
done

#!/usr/bin/env bash
# Cold start to the first painted view of two program builds, alternating run by run so that the
# machine's load falls on both alike (a shared machine makes single series noisy). Uses
# measure.sh's helper first-paint; prints median and minimum of each.
# Usage: bench/app/cold-start-ab.sh PROGRAM_A PROGRAM_B [RUNS] [OUT_DIR]
#   SV_A11Y_BUS=1: both run with the desktop's accessibility bus on (a private session bus with the
#   AT-SPI bus launcher, accessibility enabled), as in measure-a11y.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
a=$(realpath "$1")
b=$(realpath "$2")
runs=${3:-15}
top=${4:-$(mktemp -d /tmp/sorvimend-cold-ab.XXXXXX)}
mkdir -p "$top"
top=$(realpath "$top")
out=$top/run
# The end-to-end steps, and the private session bus and bus launcher of the screen-reader tests.
# shellcheck source=tests/ui/accessibility/session.sh
source "$root/tests/ui/accessibility/session.sh"
if [ "${SV_A11Y_BUS:-0}" = 1 ]; then a11y_session_enter "$0" "$a" "$b" "$runs" "$top"; fi
exec 2> >(grep -v --line-buffered 'XGetInputFocus returned' >&2)
unset DISPLAY
mkdir -p "$out"
e2e_display
if [ -n "${SV_A11Y_SESSION:-}" ]; then a11y_bus; fi
cc -O2 -o "$top/first-paint" "$here/first_paint.c" -lX11
xdotool mousemove 1270 790
one() {  # program, prefix: prints buttons_ms
  local line=$2.line helper status
  : >"$line"
  "$top/first-paint" "$2" "$1" >"$line" &
  helper=$!
  for _ in $(seq 1 200); do [ -s "$line" ] && break; sleep 0.1; done
  [ -s "$line" ] || fail "no first view (see $2.err)"
  main=$(sed -n 's/.*window=\([^ ]*\).*/\1/p' "$line")
  xdotool key --window "$main" Escape
  quit=$(dialog)
  xdotool mousemove --window "$quit" 85 135 click 1
  xdotool mousemove 1270 790
  status=0
  wait "$helper" || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
  sed -n 's/.*buttons_ms=\([^ ]*\).*/\1/p' "$line"
}
as=() bs=()
for i in $(seq 1 "$runs"); do
  as+=("$(one "$a" "$top/a-$i")")
  bs+=("$(one "$b" "$top/b-$i")")
done
stats() { python3 -c 'import statistics, sys; v = [float(x) for x in sys.argv[1:]]
print("median %.1f ms, min %.1f ms, max %.1f ms" % (statistics.median(v), min(v), max(v)))' "$@"; }
echo "A $a: $(stats "${as[@]}")" | tee "$top/figures.txt"
echo "B $b: $(stats "${bs[@]}")" | tee -a "$top/figures.txt"
echo "($runs runs each, alternating; load average $(cut -d' ' -f1-3 /proc/loadavg); bus $([ -n "${SV_A11Y_SESSION:-}" ] && echo on || echo off))" | tee -a "$top/figures.txt"

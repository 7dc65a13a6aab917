#!/usr/bin/env bash
# Without an accessibility bus the program runs as it always did: nothing of the bridge starts
# (one thread, no D-Bus connection) and nothing reaches standard error. Three desktops:
#   none     no session bus at all: not even the bridge's libraries are loaded
#   off      a session bus with the AT-SPI bus launcher, accessibility turned off: the program
#            stays off the accessibility bus until accessibility is turned on, then appears
#   absent   a session bus without the launcher
# Usage: tests/ui/accessibility/no_bus.sh BUILD_DIR OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
# shellcheck source=tests/ui/accessibility/session.sh
source "$root/tests/ui/accessibility/session.sh"

# The program up to its first view (its window mapped), then checked and stopped.
start_and_check() {
  local name=$1
  a11y_program
  for _ in $(seq 1 $((100 * slow))); do main=$(windows | head -1); [ -n "$main" ] && break; sleep 0.1; done
  [ -n "$main" ] || fail "$name: no window"
  sleep 1
  local threads sockets
  threads=$(ls "/proc/$app/task" | wc -l)
  # Unix sockets of the program: the X connection only.
  sockets=$(find "/proc/$app/fd" -lname 'socket:*' 2>/dev/null | wc -l)
  [ "$threads" = 1 ] || fail "$name: the program runs $threads threads"
  [ "$sockets" = 1 ] || fail "$name: the program holds $sockets sockets"
}

stop_and_expect_silence() {
  local name=$1 said=${2:-one thread, no bus connection, nothing on standard error}
  close_request
  quit=$(dialog)
  # The quit dialog's yes button (left) ends the program.
  xdotool mousemove --window "$quit" 85 135 click 1
  e2e_expect_exit_0
  if [ -s "$out/program.err" ]; then
    cat "$out/program.err" >&2
    fail "$name: the program wrote to standard error"
  fi
  echo "a11y: $name: $said"
}

if [ -z "${SV_A11Y_SESSION:-}" ]; then
  # 1. No session bus: no variable names one and there is no per-user bus socket.
  (
    # A subshell runs no EXIT trap of its caller: it stops its own Xvfb.
    trap e2e_cleanup EXIT
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR AT_SPI_BUS_ADDRESS DISPLAY
    e2e_election
    e2e_display
    start_and_check none
    # Nothing of the bridge is even loaded.
    if grep -q 'libatk\|libglib\|libdbus\|sorvimend-accessibility' "/proc/$app/maps"; then
      fail "none: the bridge's libraries are loaded without a bus"
    fi
    stop_and_expect_silence none
  )
  # 2 and 3 in a private session bus.
  a11y_session_enter "$0" "$@"
fi

out=$out/session
e2e_election
e2e_display
# 3. A session bus, no launcher.
start_and_check absent
stop_and_expect_silence absent

# 2. The launcher with accessibility off.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/bus-launcher.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
a11y_program
for _ in $(seq 1 $((100 * slow))); do main=$(windows | head -1); [ -n "$main" ] && break; sleep 0.1; done
[ -n "$main" ] || fail "off: no window"
sleep 1
[ "$(ls "/proc/$app/task" | wc -l)" = 1 ] || fail "off: the bridge runs while accessibility is off"
SV_ROOT=$root SV_BUILD=$build a11y_drive absent
# A screen reader turns accessibility on: the program joins the bus.
dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true
SV_ROOT=$root SV_BUILD=$build a11y_drive present
stop_and_expect_silence off "off the bus until accessibility was turned on, then on it; nothing on standard error"

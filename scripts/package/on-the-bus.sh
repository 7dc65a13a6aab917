#!/bin/bash
# Shows that an installed sorvimend reaches a screen reader: in a private session bus it starts the
# AT-SPI bus launcher with accessibility turned on (as a desktop does for a screen reader), then
# the program, and passes once the program has joined the accessibility bus with its main window
# (a frame named as the bundle's RES_DIA MSAA_APP_NAME names it). Only dbus-send asks the buses, so
# that the clean root of the install test needs no screen reader. The program's and the launcher's
# output go to LOG_DIR.
# Usage: dbus-run-session -- on-the-bus.sh PROGRAM LOG_DIR WINDOW_NAME   (with DISPLAY set)
set -euo pipefail
program=$1 log=$2 window_name=$3
slow=${SV_E2E_SLOW:-1}
pids=()
stop() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop EXIT
fail() { echo "on-the-bus: $*" >&2; exit 1; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run it inside dbus-run-session"

session() { dbus-send --session --print-reply "$@"; }
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$log/bus-launcher.log" 2>&1 &
pids+=("$!")
for _ in $(seq 1 $((100 * slow))); do
  # Asked without activating: a second launcher would race the first.
  session --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
  fail "the AT-SPI bus launcher did not start; see $log/bus-launcher.log"
address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
  tr -d ' ')
[ -n "$address" ] || fail "the launcher names no accessibility bus"
a11y() { dbus-send --bus="$address" --print-reply "$@"; }
# The (bus name, object path) pairs of an AT-SPI reply, one "NAME PATH" a line.
pairs() { sed -n 's/^ *string "\(.*\)"$/\1/p; s/^ *object path "\(.*\)"$/\1/p' | paste -d' ' - -; }

"$program" >"$log/program.log" 2>&1 &
app=$!
pids+=("$app")

# The registry lists the applications on the bus; the program's is the one whose connection
# belongs to its process.
name=""
for _ in $(seq 1 $((300 * slow))); do
  kill -0 "$app" 2>/dev/null || fail "the program ended; see $log/program.log"
  while read -r candidate _; do
    pid=$(a11y --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:"$candidate" 2>/dev/null | sed -n 's/^ *uint32 //p')
    if [ "$pid" = "$app" ]; then name=$candidate; break 2; fi
  done < <(a11y --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.a11y.atspi.Accessible.GetChildren 2>/dev/null | pairs)
  sleep 0.1
done
[ -n "$name" ] || fail "the program did not join the accessibility bus within $((30 * slow)) s"

# Its main window among its top-level objects: "ROLE NAME" of each.
windows=$(a11y --dest="$name" /org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren | pairs |
  while read -r owner path; do
    literal() { dbus-send --bus="$address" --print-reply=literal --dest="$owner" "$path" "$@" | sed 's/^ *//'; }
    echo "$(literal org.a11y.atspi.Accessible.GetRoleName) $(literal org.freedesktop.DBus.Properties.Get \
      string:org.a11y.atspi.Accessible string:Name | sed 's/^variant *//')"
  done)
grep -qxF "frame $window_name" <<<"$windows" ||
  fail "the program is on the bus as $name, but it shows no frame named '$window_name' (it shows: $windows)"
echo "on-the-bus: the program (process $app) is on the accessibility bus as $name with its window '$window_name'"

#!/usr/bin/env bash
# measure.sh with the desktop's accessibility bus running and accessibility turned on (no screen
# reader attached): the program starts its screen-reader bridge, and the figures show what that
# costs at start-up and while the wait animation runs. Run measure.sh alone for the figures
# without a bus.
# Usage: bench/app/measure-a11y.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SV_A11Y_SESSION:-}" ]; then
  top=${2:-$(mktemp -d /tmp/sorvimend-measure-a11y.XXXXXX)}
  mkdir -p "$top/session/runtime" "$top/session/config" "$top/session/cache"
  chmod 700 "$top/session/runtime"
  exec env -u AT_SPI_BUS_ADDRESS SV_A11Y_SESSION=1 XDG_RUNTIME_DIR="$top/session/runtime" \
    XDG_CONFIG_HOME="$top/session/config" XDG_CACHE_HOME="$top/session/cache" \
    dbus-run-session -- bash "$0" "$1" "$top"
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$2/bus-launcher.log" 2>&1 &
launcher=$!
trap 'kill $launcher 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true
"$here/measure.sh" "$1" "$2/figures"

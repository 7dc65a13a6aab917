# shellcheck shell=bash
# A private desktop session for the screen-reader tests: the demo election and service, a private
# Xvfb, a private D-Bus session bus with the AT-SPI bus launcher (accessibility turned on, as a
# desktop does for a screen reader), and the program. Nothing here uses xdotool: the tests drive
# the program only through AT-SPI. Sourced, not run; callers set root, build, out.
#
# Run the caller inside `dbus-run-session` (a11y_session_enter does it).

# shellcheck source=scripts/e2e/lib.sh
source "$root/scripts/e2e/lib.sh"

# Re-executes the calling script in a private session bus unless it already is in one.
a11y_session_enter() {
  if [ -z "${SV_A11Y_SESSION:-}" ]; then
    # No variable of an outer session (the developer's desktop) may leak in, and what the
    # session's services keep (the accessibility setting in dconf, the bus launcher's socket)
    # stays in a folder of this run, beside OUT_DIR, so that runs never share it.
    local home=${out%/}.session
    rm -rf "$home"
    mkdir -p "$home/runtime" "$home/config" "$home/cache"
    chmod 700 "$home/runtime"
    exec env -u DISPLAY -u AT_SPI_BUS_ADDRESS SV_A11Y_SESSION=1 XDG_RUNTIME_DIR="$home/runtime" \
      XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" dbus-run-session -- bash "$@"
  fi
}

# Starts the bus launcher (it publishes the bus on the display and on the session bus) and turns
# accessibility on; waits until the launcher answers.
a11y_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/bus-launcher.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 1 100); do
    # Asked without activating: a second launcher would race the first.
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
      dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true
      return 0
    fi
    sleep 0.1
  done
  fail "the AT-SPI bus launcher did not start"
}

# Starts the program (the demo copy) with its output kept; sets app.
a11y_program() {
  export SOFTHSM2_CONF=$out/demo/card/softhsm2.conf EVOTE_PKCS11_LIB=/usr/lib/softhsm/libsofthsm2.so
  export LSAN_OPTIONS=suppressions=$root/tests/ui/accessibility/lsan.supp:print_suppressions=0
  "${1:-$out/demo/sorvimend}" >"$out/program.out" 2>"$out/program.err" &
  app=$!
  pids+=("$app")
}

# Runs the AT-SPI driver (Debian's Python: pyatspi is not in other Pythons).
a11y_drive() {
  SV_APP_PID=$app SV_OUT=$out SV_DEMO=$out/demo /usr/bin/python3 "$root/tests/ui/accessibility/atspi_driver.py" "$@"
}

#!/usr/bin/env bash
# The program through the desktop's accessibility bus, in a private session (Xvfb, D-Bus session
# bus, AT-SPI bus), driven only through AT-SPI by atspi_driver.py:
#   mobile-id  a whole Mobile-ID vote, every view's accessible tree read on the way, the proxy
#              dialog and the quit dialog included; the QR code's text names the stored vote
#   id-card    a whole ID-card vote, the PINs typed into the PIN dialog's accessible text; the
#              network-wait view while the choices are delayed
#   error      the error view as an alert
#   focus      Tab in V1: a focus event for every move
#   orca       Orca in the same session: tabbing through V1 and V6 it says the view's text and the
#              buttons' names (what it said is kept in OUT_DIR/orca-speech.txt)
# Screenshots of every view land in OUT_DIR/shots.
# Usage: tests/ui/accessibility/a11y.sh BUILD_DIR OUT_DIR CASE
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
case_name=$3
# shellcheck source=tests/ui/accessibility/session.sh
source "$root/tests/ui/accessibility/session.sh"
a11y_session_enter "$0" "$@"

e2e_election
e2e_display
a11y_bus
case $case_name in
  id-card) e2e_service --delay VoterChoices:3000; export SV_A11Y_SLOW_CHOICES=1 ;;
  *) e2e_service ;;
esac
if [ "$case_name" = mobile-id ]; then
  # A proxy named in the environment is asked about at the first exchange; the driver cancels
  # the dialog, so that no proxy is used.
  proxy_variable=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["RES_TECH"]["HTTPS_PROXY"])' \
    "$out/demo/bundle.json")
  export "$proxy_variable=http://voter:secret@proxy.example:3128" SV_A11Y_PROXY=1
fi
a11y_program
if [ "$case_name" = orca ]; then
  # Orca's own settings and runtime files in the run's folder; speech without a sound device is
  # read from its debug output.
  mkdir -p "$out/orca-prefs" "$out/home"
  HOME=$out/home orca -u "$out/orca-prefs" --debug-file "$out/orca-debug.out" >"$out/orca.log" 2>&1 &
  orca_pid=$!
  pids+=("$orca_pid")
  export SV_ORCA_DEBUG=$out/orca-debug.out
fi
SV_ROOT=$root SV_BUILD=$build a11y_drive "$case_name"
case $case_name in
  focus|orca)
    # These runs end in a view that only a confirmed close request leaves: stop the program.
    if [ "$case_name" = orca ]; then kill "$orca_pid" 2>/dev/null || true; fi
    kill "$app"
    wait "$app" 2>/dev/null || true ;;
  *)
    e2e_expect_exit_0 ;;
esac
# The program writes nothing to standard error, with the bus as without it.
if [ -s "$out/program.err" ]; then
  cat "$out/program.err" >&2
  fail "the program wrote to standard error"
fi
if [ "$case_name" = orca ]; then
  echo "a11y: orca passed; Orca's speech in $out/orca-speech.txt, screenshots in $out/shots"
else
  echo "a11y: $case_name passed; screenshots in $out/shots"
fi

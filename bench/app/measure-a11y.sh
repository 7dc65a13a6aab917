#!/usr/bin/env bash
# measure.sh with the desktop's accessibility bus running and accessibility turned on (no screen
# reader attached): the program starts its screen-reader bridge, and the figures show what that
# costs at start-up and while the wait animation runs. Run measure.sh alone for the figures
# without a bus.
# Usage: bench/app/measure-a11y.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${2:-$(mktemp -d /tmp/sorvimend-measure-a11y.XXXXXX)}
mkdir -p "$out"
# The private session bus and the bus launcher of the screen-reader tests.
# shellcheck source=tests/ui/accessibility/session.sh
source "$root/tests/ui/accessibility/session.sh"
a11y_session_enter "$0" "$1" "$out"
a11y_bus
"$here/measure.sh" "$1" "$out/figures"

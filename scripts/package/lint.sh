#!/usr/bin/env bash
# Checks the packages scripts/package.sh made: lintian without errors or warnings (informational
# and pedantic tags are shown, not counted), the desktop entry (desktop-file-validate), the
# AppStream metainfo (appstreamcli validate --no-net), and every manual page rendered by man -l
# without a warning.
# Usage: scripts/package/lint.sh [DIR]   (DIR: where the packages are; default build/packages)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(cd "${1:-$root/build/packages}" && pwd)
changes=$(ls "$dir"/*.changes)
failed=0
problem() { echo "lint: $*" >&2; failed=1; }

echo "== lintian"
lintian --fail-on error,warning --display-info --pedantic "$changes" 2>&1 |
  grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$changes" >/dev/null 2>&1 || problem "lintian reports errors or warnings"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "$dir"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done

echo "== desktop-file-validate"
desktops=$(find "$unpacked/usr/share/applications" -name '*.desktop' | sort)
[ -n "$desktops" ] || problem "no desktop entry"
for file in $desktops; do
  echo "${file#"$unpacked"}"
  desktop-file-validate "$file" || problem "${file#"$unpacked"} is not valid"
done

echo "== appstreamcli validate --no-net"
metainfos=$(find "$unpacked/usr/share/metainfo" -name '*.xml' | sort)
[ -n "$metainfos" ] || problem "no AppStream metainfo"
for file in $metainfos; do
  echo "${file#"$unpacked"}"
  appstreamcli validate --no-net --pedantic "$file" || problem "${file#"$unpacked"} is not valid"
done

echo "== man -l"
pages=$(find "$unpacked/usr/share/man" -name '*.gz' | sort)
[ -n "$pages" ] || problem "no manual page"
for page in $pages; do
  # groff's warnings reach standard error; the page itself is thrown away.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || echo "man failed")
  if [ -n "$warnings" ]; then
    problem "${page#"$unpacked"}: $warnings"
  else
    echo "${page#"$unpacked"}: no warnings"
  fi
done

[ "$failed" = 0 ] || exit 1
echo "lint: every check passed"

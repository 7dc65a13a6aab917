#!/usr/bin/env bash
# Builds the Debian packages from this source tree: the voter program carrying the election's
# bundle (the demo election's without --bundle), the administrators' tools and the demo service.
# The build runs dpkg-buildpackage in a fresh copy of the tree's files, so leftovers of other builds
# never reach a package, and gives the same bytes wherever and whenever it runs.
#
# Usage: scripts/package.sh [--bundle FILE] [--out DIR]
#   --bundle FILE  the election's resource bundle (JSON) for the program to carry
#   --out DIR      where the .deb files and the build log go (default: build/packages)
# Prints the SHA-256 of every package it made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=""
out=$root/build/packages
while [ $# -gt 0 ]; do
  case $1 in
    --bundle) bundle=${2:?--bundle needs a file}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    *) echo "usage: scripts/package.sh [--bundle FILE] [--out DIR]" >&2; exit 2 ;;
  esac
done
if [ -n "$bundle" ]; then
  [ -f "$bundle" ] || { echo "package: no bundle file $bundle" >&2; exit 1; }
  bundle=$(realpath "$bundle")
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Only the compiler builds a package: no launcher such as ccache, whatever the caller's shell has.
# SOURCE_DATE_EPOCH comes from debian/changelog (dpkg-buildpackage sets it), never from the caller.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER SOURCE_DATE_EPOCH
while read -r name; do unset "$name"; done < <(compgen -e | grep '^CCACHE_' || true)
PATH=$(tr ':' '\n' <<<"$PATH" | grep -v ccache | paste -sd: -)
export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)"
# debian/rules embeds SORVIMEND_BUNDLE, or the demo election's bundle when it is not set.
if [ -n "$bundle" ]; then export SORVIMEND_BUNDLE=$bundle; else unset SORVIMEND_BUNDLE; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvimend-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/sorvimend
mkdir "$src"
# The files git knows of (committed or not), or the whole tree when it is no git checkout.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude=./build --exclude=./debian/build -cf - . | tar -xf - -C "$src"
fi

log=$out/build.log
if ! (cd "$src" && dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
cp "$work"/*.ddeb "$out"/ 2>/dev/null || true
(cd "$out" && sha256sum -- *.deb)

#!/usr/bin/env bash
# Builds the packages twice with scripts/package.sh and checks that every .deb is byte-identical.
# The two builds differ in what must not reach a package: the folder of the source tree (and so
# the build path), the time of the build (the second runs a year and a month ahead under faketime,
# with another SOURCE_DATE_EPOCH in its environment), the umask, the locale, the time zone, the
# host name, the user's name and home. On a difference diffoscope explains it.
#
# Usage: scripts/package/reproducible.sh [OUT_DIR] [--bundle FILE]
#   OUT_DIR  the two builds' packages (OUT_DIR/one, OUT_DIR/two) and any diffoscope report
#            (default build/reproducible); OUT_DIR/one then holds packages for scripts/package/lint.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/reproducible
bundle_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --bundle) bundle_args=(--bundle "$(realpath "${2:?--bundle needs a file}")"); shift 2 ;;
    -*) echo "usage: scripts/package/reproducible.sh [OUT_DIR] [--bundle FILE]" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvimend-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each build runs from its own copy of the tree's files, in differently named folders.
copy_tree() {
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$1"
  else
    tar -C "$root" --exclude=./build -cf - . | tar -xf - -C "$1"
  fi
}
copy_tree "$work/one/sorvimend"
copy_tree "$work/second-build-in-a-longer-folder/src/sorvimend"

# A locale other than C for the second build, made here so that the machine needs none installed.
locales=$work/locales
mkdir -p "$locales"
other_locale=C
if localedef -i et_EE -f UTF-8 "$locales/et_EE.UTF-8" >/dev/null 2>&1; then other_locale=et_EE.UTF-8; fi

started=$(date +%s)
echo "reproducible: build one (umask 022, C.UTF-8, UTC)"
(
  umask 022
  export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
  "$work/one/sorvimend/scripts/package.sh" "${bundle_args[@]}" --out "$out/one" >/dev/null
)
echo "reproducible: build two (umask 002, $other_locale, Pacific/Kiritimati, 400 days ahead, another host name and user)"
(
  umask 002
  export TZ=Pacific/Kiritimati SOURCE_DATE_EPOCH=$((started + 400 * 86400))
  export USER=elsewhere LOGNAME=elsewhere HOME=$work/home
  mkdir -p "$HOME"
  # Another host name in a UTS namespace of its own, where the machine allows one.
  other_host=(unshare --uts sh -c 'hostname reproducible-two && exec "$@"' sh)
  "${other_host[@]}" true 2>/dev/null || other_host=()
  # The locale through env, for the build's processes (this shell would only warn that it has none).
  "${other_host[@]}" env LOCPATH="$locales" LC_ALL="$other_locale" LANG="$other_locale" \
    faketime -f "+400d" "$work/second-build-in-a-longer-folder/src/sorvimend/scripts/package.sh" \
    "${bundle_args[@]}" --out "$out/two" >/dev/null
)
echo "reproducible: both builds took $(($(date +%s) - started)) s"

names() { (cd "$1" && ls -- *.deb) }
if [ "$(names "$out/one")" != "$(names "$out/two")" ]; then
  diff <(names "$out/one") <(names "$out/two")
  echo "reproducible: the builds made different packages" >&2
  exit 1
fi
# The program carries its screen-reader plugin as bytes in .rodata, where diffoscope sees only
# binary data: a difference in the program is explained again on the two carried plugins.
carried_plugins_differ() {
  [ "$(dpkg-deb -f "$out/one/$1" Package)" = sorvimend ] || return 0
  local build plugins=()
  for build in one two; do
    mkdir -p "$work/unpacked-$build"
    dpkg-deb -x "$out/$build/$1" "$work/unpacked-$build"
    "$root/scripts/package/carried-plugin.sh" "$work/unpacked-$build/usr/bin/sorvimend" >"$out/carried-plugin-$build.so"
    plugins+=("$out/carried-plugin-$build.so")
  done
  if cmp -s "${plugins[@]}"; then
    echo "the carried screen-reader plugins are identical" >&2
  else
    echo "the carried screen-reader plugins differ: diffoscope report in $out/diffoscope-carried-plugin.txt" >&2
    diffoscope --text "$out/diffoscope-carried-plugin.txt" "${plugins[@]}" >/dev/null 2>&1 || true
    head -n 40 "$out/diffoscope-carried-plugin.txt" >&2
  fi
}
differ=0
for deb in $(names "$out/one"); do
  if cmp -s "$out/one/$deb" "$out/two/$deb"; then
    echo "identical $(sha256sum "$out/one/$deb" | cut -c1-64) $deb"
  else
    differ=1
    echo "DIFFERENT $deb: diffoscope report in $out/diffoscope-$deb.txt" >&2
    diffoscope --text "$out/diffoscope-$deb.txt" "$out/one/$deb" "$out/two/$deb" >/dev/null 2>&1 || true
    head -n 60 "$out/diffoscope-$deb.txt" >&2
    carried_plugins_differ "$deb"
  fi
done
[ "$differ" = 0 ] || exit 1
echo "reproducible: every package is byte-identical"

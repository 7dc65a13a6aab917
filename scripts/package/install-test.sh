#!/usr/bin/env bash
# Installs the packages into a clean Debian 12 root (debootstrap minbase) with apt-get, runs the
# installed program from /usr/bin under a private Xvfb, and purges the packages again:
#   1. the demo package: it starts and shows V1 of its election, bundle-tool extract on the
#      installed program gives back demo/bundle.json byte for byte, and with a session bus named the
#      program loads the screen-reader plugin it carries, from what the packages' dependencies
#      brought alone (the plugin's libraries are not in the root before);
#   2. an election package built here with the bundle of a freshly made demo election (the end-to-end
#      election): extract gives back that bundle; in a private session bus with the AT-SPI bus
#      launcher (installed in the root as a test helper, like the card's SoftHSM2) the installed
#      program joins the accessibility bus with its window (scripts/package/on-the-bus.sh); and a
#      whole ID-card vote passes with the installed program (scripts/e2e/vote.sh; the demo service
#      and xdotool run outside the root, the program inside through chroot, with the X socket and
#      the SoftHSM2 card bound in);
#   and after each purge no file of the packages is left: the root's file list is the one from
#   before the install (taken with the packages' dependencies and recommendations already installed,
#   so that what they leave, such as fontconfig's cache, is not counted), apart from apt's and
#   dpkg's own records and logs.
# The debootstrapped root is made once and kept in /var/tmp/sorvimend-root-cache (SV_ROOT_CACHE);
# every run works on a copy of it. Needs root, the Debian mirror, and a plain build of the
# repository for the demo service and make-election (build/release, built when missing).
#
# Usage: scripts/package/install-test.sh [OUT_DIR] [--packages DIR] [--reuse]
#   OUT_DIR         screenshots, logs and the election packages (default build/install-test)
#   --packages DIR  the demo packages made before by scripts/package.sh (default: build them)
#   --reuse         keep the election and its packages that an earlier run left in OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/install-test
demo_packages=""
reuse=0
while [ $# -gt 0 ]; do
  case $1 in
    --packages) demo_packages=$(cd "${2:?--packages needs a folder}" && pwd); shift 2 ;;
    --reuse) reuse=1; shift ;;
    -*) echo "usage: scripts/package/install-test.sh [OUT_DIR] [--packages DIR] [--reuse]" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "install-test: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
if [ "$reuse" = 1 ]; then
  rm -rf "$out/shots" "$out/vote/shots" "$out/vote/demo/state"
else
  rm -rf "$out"
fi
mkdir -p "$out/shots"
out=$(cd "$out" && pwd)
cache=${SV_ROOT_CACHE:-/var/tmp/sorvimend-root-cache}/bookworm
mirror=${SV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
build=${SV_BUILD:-$root/build/release}
say() { echo "install-test: $*"; }
fail() { echo "install-test: $*" >&2; exit 1; }

# --- the clean root -------------------------------------------------------------------------

chroot_run() { chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "${@:2}"; }

mounted=()
mount_root() {
  local r=$1
  mount -t proc proc "$r/proc" && mounted+=("$r/proc")
  mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev" && mounted+=("$r/dev")
  cp /etc/resolv.conf "$r/etc/resolv.conf"
}
unmount_all() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null || true
  done
  mounted=()
}
# Removes a root only when nothing is mounted inside it any more (a bound /dev would go with it).
remove_root() {
  local r=$1
  if grep -q " $r/" /proc/mounts; then
    echo "install-test: $r still has mounts; left in place" >&2
    return
  fi
  rm -rf "$r"
}

# Made once: debootstrap minbase, SoftHSM2 for the demo voter's card (the ID-card middleware of the
# test; not a dependency of the packages) and a policy that starts no service inside the root.
prepare_cache() {
  [ -f "$cache/.sorvimend-ready" ] && return
  if [ ! -x "$cache/usr/bin/apt-get" ]; then
    say "debootstrapping a Debian 12 minbase root into $cache (a few minutes, once)"
    rm -rf "$cache.tmp"
    mkdir -p "$(dirname "$cache")"
    debootstrap --variant=minbase bookworm "$cache.tmp" "$mirror" >"$out/debootstrap.log" 2>&1 ||
      fail "debootstrap failed; see $out/debootstrap.log"
    mv "$cache.tmp" "$cache"
  fi
  printf '#!/bin/sh\nexit 101\n' >"$cache/usr/sbin/policy-rc.d"
  chmod 755 "$cache/usr/sbin/policy-rc.d"
  mount_root "$cache"
  chroot_run "$cache" apt-get update -qq >"$out/cache-apt.log" 2>&1 &&
    chroot_run "$cache" apt-get install -y -qq --no-install-recommends softhsm2 >>"$out/cache-apt.log" 2>&1 ||
    { unmount_all; fail "preparing the root failed; see $out/cache-apt.log"; }
  chroot_run "$cache" apt-get clean
  unmount_all
  touch "$cache/.sorvimend-ready"
}

run_root=""
xvfb_pid=""
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  xvfb_stop 2>/dev/null || true
  unmount_all
  [ -n "$run_root" ] && remove_root "$run_root"
}
trap cleanup EXIT
# shellcheck source=scripts/xvfb.sh
source "$root/scripts/xvfb.sh"

# A fresh copy of the cached root with /proc, /dev, the X sockets and OUT_DIR (at the same path,
# so that the card's configuration and the election's files are found inside) bound in.
fresh_root() {
  unmount_all
  [ -n "$run_root" ] && remove_root "$run_root"
  run_root=$(mktemp -d /var/tmp/sorvimend-install-root.XXXXXX)
  cp -a "$cache/." "$run_root/"
  mount_root "$run_root"
  mkdir -p /tmp/.X11-unix "$run_root/tmp/.X11-unix" "$run_root$out"
  chmod 1777 /tmp/.X11-unix
  mount --bind /tmp/.X11-unix "$run_root/tmp/.X11-unix" && mounted+=("$run_root/tmp/.X11-unix")
  mount --bind "$out" "$run_root$out" && mounted+=("$run_root$out")
  chroot_run "$run_root" apt-get update -qq >>"$out/apt.log" 2>&1 || fail "apt-get update in the root failed; see $out/apt.log"
  chroot_run "$run_root" useradd --create-home --uid "$voter_uid" --user-group voter
}
# The voter who runs the program inside the root: an ordinary user, never root.
voter_uid=2742

# Every path of the root except the mount points' insides, apt's and dpkg's records, logs and
# caches, which installing and purging rightly change, and the voter's home, where the running
# program leaves the user's files (fontconfig's cache, FLTK's preferences) that no package removes.
file_list() {
  (cd "$run_root" && find . \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run \
    -o -path "./${out#/}" -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache/apt \
    -o -path ./var/cache/debconf -o -path ./var/log -o -path ./home/voter \) -prune -o -print | LC_ALL=C sort) >"$1"
}

# install_packages NAME DEBS...: installs with apt-get install ./…deb, keeps the packages' file
# lists, and checks that bundle-tool extract on the installed program gives back $bundle. The
# packages named by $test_helpers are installed with the dependencies, before the file list.
test_helpers=""
install_packages() {
  local name=$1
  shift
  mkdir -p "$run_root/tmp/debs"
  cp "$@" "$run_root/tmp/debs/"
  # Dependencies and recommendations first, as apt-get install would bring them.
  local relations
  relations=$(for deb in "$@"; do dpkg-deb -f "$deb" Depends Recommends | sed -n 's/^[A-Za-z-]*: //p'; done
    for helper in $test_helpers; do echo "$helper"; done)
  relations=$(paste -sd, - <<<"$relations")
  chroot_run "$run_root" apt-get satisfy -y "$relations" >"$out/$name-dependencies.log" 2>&1 ||
    { tail -n 20 "$out/$name-dependencies.log" >&2; fail "the $name packages' dependencies cannot be installed"; }
  file_list "$out/$name-files-before.txt"
  local debs=()
  for deb in "$@"; do debs+=("./tmp/debs/$(basename "$deb")"); done
  (cd "$run_root" && chroot_run "$run_root" sh -c 'cd / && apt-get install -y "$@"' sh "${debs[@]}") \
    >"$out/$name-install.log" 2>&1 || { tail -n 20 "$out/$name-install.log" >&2; fail "apt-get install of the $name packages failed"; }
  rm -rf "$run_root/tmp/debs"
  installed_packages=$(for deb in "$@"; do dpkg-deb -f "$deb" Package; done)
  for p in $installed_packages; do chroot_run "$run_root" dpkg -L "$p"; done | LC_ALL=C sort -u >"$out/$name-package-files.txt"
  [ -x "$run_root/usr/bin/sorvimend" ] || fail "no /usr/bin/sorvimend after the install"
  chroot_run "$run_root" bundle-tool extract /usr/bin/sorvimend >"$out/$name-extracted-bundle.json" ||
    fail "bundle-tool extract failed on the installed program"
  cmp "$out/$name-extracted-bundle.json" "$bundle" || fail "the installed program does not carry $bundle"
  chroot_run "$run_root" bundle-tool check /usr/bin/sorvimend || fail "the installed program's bundle does not load"
  chroot_run "$run_root" sorvimend-demo-service --help >/dev/null || fail "the installed demo service does not start"
  say "$name: installed $(echo "$installed_packages" | paste -sd' ' -); /usr/bin/sorvimend carries $bundle byte for byte"
}

purge_and_check() {
  local name=$1
  # shellcheck disable=SC2086
  chroot_run "$run_root" apt-get purge -y $installed_packages >"$out/$name-purge.log" 2>&1 ||
    fail "purging the $name packages failed; see $out/$name-purge.log"
  file_list "$out/$name-files-after.txt"
  if ! diff "$out/$name-files-before.txt" "$out/$name-files-after.txt" >"$out/$name-files.diff"; then
    cat "$out/$name-files.diff" >&2
    fail "the root's files after the purge differ from those before the install"
  fi
  local left=""
  while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$run_root$path" ] && ! grep -qxF ".$path" "$out/$name-files-before.txt" && left+="$path "
  done <"$out/$name-package-files.txt"
  [ -z "$left" ] || fail "left behind: $left"
  say "$name: purged; no file of the packages is left ($(wc -l <"$out/$name-package-files.txt") paths checked)"
}

# --- what is tested -------------------------------------------------------------------------

"$root/scripts/build.sh" "$build" -DSORVIMEND_TESTS=OFF -DSORVIMEND_BENCH=OFF >"$out/release-build.log" 2>&1 ||
  fail "the plain build failed; see $out/release-build.log"
prepare_cache

if [ -z "$demo_packages" ]; then
  say "building the demo packages"
  "$root/scripts/package.sh" --out "$out/demo-packages" >/dev/null
  demo_packages=$out/demo-packages
fi

# The end-to-end election, on a port free now; its package is built with its bundle.
if [ "$reuse" = 1 ] && [ -f "$out/vote/demo/bundle.json" ] && ls "$out"/election-packages/*.deb >/dev/null 2>&1; then
  port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["RES_APP"]["EVOTE_SERVER"][0].rsplit(":", 1)[1])' "$out/vote/demo/bundle.json")
  ss -Hltn "sport = :$port" | grep -q . && fail "port $port of the kept election is taken"
  say "keeping the election in $out/vote/demo (port $port) and its packages"
else
  port=""
  for _ in $(seq 1 20); do
    candidate=$((40000 + RANDOM % 20000))
    ss -Hltn "sport = :$candidate" | grep -q . || { port=$candidate; break; }
  done
  [ -n "$port" ] || fail "no free port"
  rm -rf "$out/vote"
  "$root/demo/make-election" "$out/vote/demo" --port "$port" --build "$build" >"$out/make-election.log"
  say "building the package of the election in $out/vote/demo (port $port)"
  "$root/scripts/package.sh" --bundle "$out/vote/demo/bundle.json" --out "$out/election-packages" >/dev/null
fi

debs() { find "$1" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' | sort; }

# 1. The demo package: V1 of the demo election from /usr/bin.
fresh_root
bundle=$root/demo/bundle.json
mapfile -t packages < <(debs "$demo_packages")
# The screen-reader plugin's libraries come with the packages or not at all: the check below
# proves nothing if the root had them before.
for library in libatk-bridge2.0-0 libatk1.0-0 libglib2.0-0 libdbus-1-3; do
  # shellcheck disable=SC2016 # a dpkg-query format, not an expansion
  if [ "$(chroot_run "$run_root" dpkg-query -W -f '${db:Status-Status}' "$library" 2>/dev/null)" = installed ]; then
    fail "the clean root has $library before the install"
  fi
done
install_packages demo "${packages[@]}"
xvfb_start "$out" || fail "no X server"
# A desktop that names a session bus (nobody listens there): the program loads its plugin, and the
# dynamic loader resolves the plugin's libraries and its references into the program at once.
chroot --userspec=voter:voter "$run_root" env -i DISPLAY="$xvfb_display" HOME=/home/voter PATH=/usr/bin:/bin \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/run/no-session-bus /usr/bin/sorvimend >"$out/demo-program.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 1 100); do
  window=$(DISPLAY=$xvfb_display xdotool search --onlyvisible --class Sorvimend 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the installed program opened no window"
sleep 1
title=$(DISPLAY=$xvfb_display xdotool getwindowname "$window")
caption=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["RES_UI"]["CAPTION"])' "$bundle")
[ "$title" = "$caption" ] || fail "the window is titled '$title', not the election's '$caption'"
DISPLAY=$xvfb_display import -window "$window" "$out/shots/demo-package-V1.png"
# It loads the plugin after the first view is painted, at the latest a second after the start.
plugin_loaded=0
for _ in $(seq 1 50); do
  grep -q '/memfd:sorvimend-accessibility' "/proc/$app_pid/maps" && { plugin_loaded=1; break; }
  sleep 0.1
done
if [ "$plugin_loaded" = 0 ]; then
  # What the plugin lacks: its libraries as the root's loader finds them.
  "$root/scripts/package/carried-plugin.sh" "$run_root/usr/bin/sorvimend" >"$run_root/tmp/carried-plugin.so"
  chroot_run "$run_root" ldd /tmp/carried-plugin.so >&2 || true
  fail "the installed program did not load its screen-reader plugin"
fi
grep -o '/[^ ]*lib\(atk\|glib\|gobject\|dbus\)[^ ]*' "/proc/$app_pid/maps" | sed "s|^$run_root||" | sort -u \
  >"$out/demo-plugin-libraries.txt"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
xvfb_stop
say "demo: /usr/bin/sorvimend shows V1 ('$title'): $out/shots/demo-package-V1.png"
say "demo: it loaded its screen-reader plugin with $(paste -sd' ' - <"$out/demo-plugin-libraries.txt")"
purge_and_check demo

# 2. The election package: on the accessibility bus, and a whole ID-card vote with the installed
# program.
fresh_root
bundle=$out/vote/demo/bundle.json
mapfile -t packages < <(debs "$out/election-packages")
test_helpers="at-spi2-core dbus-daemon dbus-bin"
install_packages election "${packages[@]}"
test_helpers=""
mkdir -p "$out/a11y"
chown "$voter_uid:$voter_uid" "$out/a11y"
install -d -m 700 -o "$voter_uid" -g "$voter_uid" "$run_root/tmp/voter-runtime"
cp "$root/scripts/package/on-the-bus.sh" "$run_root/tmp/on-the-bus.sh"
window_name=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["RES_DIA"]["MSAA_APP_NAME"])' "$bundle")
xvfb_start "$out" || fail "no X server"
chroot --userspec=voter:voter "$run_root" env -i DISPLAY="$xvfb_display" HOME=/home/voter PATH=/usr/bin:/bin \
  XDG_RUNTIME_DIR=/tmp/voter-runtime dbus-run-session -- bash /tmp/on-the-bus.sh /usr/bin/sorvimend "$out/a11y" "$window_name" \
  2>"$out/a11y/session.log" || { cat "$out/a11y/session.log" >&2; fail "the installed program did not reach the accessibility bus; see $out/a11y"; }
xvfb_stop
say "election: the installed program joined the accessibility bus with its window '$window_name'"
# The voter's card: SoftHSM2 writes to its token folder.
chown -R "$voter_uid:$voter_uid" "$out/vote/demo/card"
SV_E2E_ELECTION=keep SV_DEMO_PORT=$port SV_E2E_PROGRAM=/usr/bin/sorvimend \
  SV_E2E_WRAP="chroot --userspec=voter:voter $run_root env HOME=/home/voter" \
  SV_BUILD="$build" env -u DISPLAY "$root/scripts/e2e/vote.sh" "$build" "$out/vote" id-card ||
  fail "the demo vote with the installed program failed; see $out/vote"
say "election: the installed program cast a demo vote; screenshots in $out/vote/shots"
purge_and_check election
say "every check passed"

#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and demonstrates with.
# Idempotent: when everything is present it only checks and returns. Waits for the package
# lock while another apt holds it.
set -euo pipefail
# shellcheck source=scripts/packages.sh
source "$(dirname "$0")/packages.sh"

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libfltk1.3-dev libssl-dev libpcre2-dev rapidjson-dev libqrencode-dev libp11-kit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl softhsm2 opensc
  xvfb x11-utils x11-apps xdotool imagemagick fonts-dejavu-core
  squid apache2-utils
  xmlsec1 libxml2-utils zbar-tools unzip zip valgrind python3 gdb
  debhelper lintian diffoscope appstream desktop-file-utils faketime debootstrap
  librsvg2-bin locales man-db libatk1.0-dev libatk-bridge2.0-dev libdbus-1-dev libcpp-httplib-dev
  at-spi2-core dbus python3-pyatspi orca speech-dispatcher
  chromium ffmpeg qrencode
)

# Packages whose system service is stopped and disabled once installed: the tests run private
# instances.
system_services=(squid)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The verifier's npm packages, exactly as its committed lockfile names them (Node.js 20 and its npm
# come with the machine; Debian's nodejs and npm are not used). Again only when the lockfile changed.
verifier=$(cd "$(dirname "$0")/.." && pwd)/verifier
if [ -f "$verifier/package-lock.json" ] &&
  { [ ! -f "$verifier/node_modules/.package-lock.json" ] || [ "$verifier/package-lock.json" -nt "$verifier/node_modules/.package-lock.json" ]; }; then
  command -v npm >/dev/null || { echo "install-deps: npm is missing (Node.js 20 with its npm)" >&2; exit 1; }
  (cd "$verifier" && npm ci --no-audit --no-fund --loglevel=error)
  echo "install-deps: installed the verifier's npm packages"
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
for service in "${system_services[@]}"; do
  for p in "${missing[@]}"; do
    if [ "$p" = "$service" ]; then disable_system_service "$service"; fi
  done
done
echo "install-deps: installed ${missing[*]}"

#!/usr/bin/env bash
# The mechanism of scripts/install-deps.sh (scripts/packages.sh) against the real tools.
# Usage: tests/scripts/install_deps_test.sh lock|service
#   lock     apt_get waits while another process holds one of apt's locks, and gives up after its
#            limit; apt runs on a private package state (APT_CONFIG), so nothing of the machine's
#            changes and nothing is downloaded
#   service  disable_system_service stops a running system service and keeps it from starting at
#            boot, with an init script and a native systemd unit as squid has; the service is a
#            throwaway one installed for the test and removed after
# Exits 77 (skipped) when not run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
[ "$(id -u)" -eq 0 ] || { echo "install-deps test: needs root; skipped"; exit 77; }

fail() { echo "install-deps test: $*" >&2; exit 1; }
work=$(mktemp -d)
holders=()
cleanups=()
cleanup() {
  for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done
  for c in "${cleanups[@]}"; do eval "$c" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Holds the file's lock the way apt does (a POSIX record lock) for the given seconds; returns once
# the lock is held. The previous holder's word is removed first, or it would be read as this one's.
hold_lock() {
  rm -f "$work/held"
  /usr/bin/python3 - "$1" "$2" >"$work/held" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))
PY
  holders+=($!)
  for _ in $(seq 1 100); do grep -qs held "$work/held" && return; sleep 0.05; done
  fail "could not hold $1"
}

lock_case() {
  # apt's whole state in the work folder: no sources, an empty dpkg status, no hooks of the machine.
  local apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/dpkg" "$apt/parts" "$apt/sources.d" "$apt/prefs.d"
  : >"$apt/dpkg/status"
  : >"$apt/sources.list"
  cat >"$apt/apt.conf" <<EOF
Dir::Etc::parts "$apt/parts";
Dir::Etc::main "/dev/null";
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.d";
Dir::Etc::preferences "/dev/null";
Dir::Etc::preferencesparts "$apt/prefs.d";
Dir::State "$apt/state";
Dir::State::lists "$apt/lists";
Dir::State::status "$apt/dpkg/status";
Dir::Cache "$apt/cache";
Dir::Log "$apt/log";
EOF
  export APT_CONFIG=$apt/apt.conf

  # lock file held | seconds held | wait limit | apt-get arguments | expected status
  local cases=(
    "lists/lock|3|30|update -qq|0"
    "dpkg/lock-frontend|3|30|install -y -qq|0"
    "cache/archives/lock|3|30|clean|0"
    "lists/lock|8|2|update -qq|100"
    "dpkg/lock-frontend|8|2|install -y -qq|100"
    "-|0|30|install -y -qq no-such-package|100"
  )
  local c lock held limit args expected status started elapsed
  for c in "${cases[@]}"; do
    IFS='|' read -r lock held limit args expected <<<"$c"
    [ "$lock" = - ] || hold_lock "$apt/$lock" "$held"
    started=$(date +%s.%N)
    status=0
    # shellcheck disable=SC2086
    SV_APT_LOCK_WAIT=$limit apt_get $args 2>"$work/stderr" || status=$?
    elapsed=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    [ "$status" = "$expected" ] || { cat "$work/stderr" >&2; fail "$c: status $status"; }
    local notices
    notices=$(grep -c 'waiting for it' "$work/stderr" || true)
    if [ "$lock" = - ]; then
      [ "$notices" = 0 ] || fail "$c: a lock notice without a held lock"
    else
      [ "$notices" = 1 ] || { cat "$work/stderr" >&2; fail "$c: $notices lock notices, not one"; }
      if [ "$expected" = 0 ]; then
        # It waited for the holder instead of failing at once.
        awk -v e="$elapsed" 'BEGIN { exit !(e >= 2.5) }' || fail "$c: done after $elapsed s, before the lock was free"
      else
        # It gave up after its limit, long before the holder let go.
        awk -v e="$elapsed" 'BEGIN { exit !(e < 7) }' || fail "$c: gave up only after $elapsed s"
      fi
    fi
    for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    holders=()
    echo "install-deps test: $c: status $status after ${elapsed}s"
  done
}

service_case() {
  local name=sv-install-deps-test-$$
  local script=/etc/init.d/$name pidfile=/run/$name.pid unit=/etc/systemd/system/$name.service
  local wants=/etc/systemd/system/multi-user.target.wants/$name.service
  cleanups+=("service $name stop >/dev/null 2>&1; update-rc.d -f $name remove >/dev/null 2>&1")
  cleanups+=("rm -f $script $pidfile $unit $wants")
  if [ -d /run/systemd/system ]; then cleanups+=("systemctl daemon-reload"); fi
  cat >"$script" <<EOF
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:    \$remote_fs
# Required-Stop:     \$remote_fs
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: throwaway service of the install-deps test
### END INIT INFO
case "\$1" in
  start) start-stop-daemon --start --quiet --background --make-pidfile --pidfile $pidfile --exec /bin/sleep -- 600 ;;
  stop) start-stop-daemon --stop --quiet --oknodo --retry 5 --remove-pidfile --pidfile $pidfile ;;
  *) exit 3 ;;
esac
EOF
  chmod 755 "$script"
  cat >"$unit" <<EOF
[Unit]
Description=throwaway service of the install-deps test
[Service]
Type=forking
PIDFile=$pidfile
ExecStart=$script start
ExecStop=$script stop
[Install]
WantedBy=multi-user.target
EOF
  update-rc.d "$name" defaults >/dev/null
  if [ -d /run/systemd/system ]; then systemctl daemon-reload; fi
  systemctl enable --quiet "$name"
  [ -L "$wants" ] || fail "the throwaway unit is not enabled to begin with"
  service "$name" start
  local pid=""
  for _ in $(seq 1 50); do pid=$(cat "$pidfile" 2>/dev/null || true); [ -n "$pid" ] && break; sleep 0.1; done
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || fail "the throwaway service did not start"
  ls /etc/rc2.d/S??"$name" >/dev/null 2>&1 || fail "the throwaway service is not enabled to begin with"

  disable_system_service "$name" 2>"$work/stderr"
  [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; fail "disable_system_service reported a failure"; }
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "the service still runs"
  local level
  for level in 2 3 4 5; do
    ! ls /etc/rc$level.d/S??"$name" >/dev/null 2>&1 || fail "still started in runlevel $level"
    ls /etc/rc$level.d/K??"$name" >/dev/null 2>&1 || fail "no stop link in runlevel $level: removed, not disabled"
  done
  [ ! -e "$wants" ] || fail "the systemd unit is still wanted at boot"
  local state
  state=$(systemctl is-enabled "$name" 2>/dev/null || true)
  [ "$state" = disabled ] || fail "systemctl says the service is $state"
  echo "install-deps test: service: stopped, and disabled in every runlevel and for systemd"
}

case ${1:-} in
  lock) lock_case ;;
  service) service_case ;;
  *) fail "usage: $0 lock|service" ;;
esac

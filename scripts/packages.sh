# Helpers for installing Debian packages, sourced by install-deps.sh (and its test). Not run.

# apt-get with its arguments, waiting up to SV_APT_LOCK_WAIT seconds (default 1800) for the
# package system's locks while another apt holds them (unattended upgrades, a second install)
# instead of failing. apt-get waits for the dpkg locks itself (DPkg::Lock::Timeout) but fails at
# once on the package lists' and the archives' locks: those attempts are repeated. The first
# attempt does not wait, so that a held lock is reported before the wait. apt's messages are read
# in the C locale, where it says "Could not get lock".
apt_get() {
  local deadline=$((SECONDS + ${SV_APT_LOCK_WAIT:-1800})) err status waiting=""
  err=$(mktemp)
  while :; do
    status=0
    LC_ALL=C apt-get -o DPkg::Lock::Timeout=$((waiting && deadline > SECONDS ? deadline - SECONDS : 0)) "$@" \
      2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] && grep -q 'Could not get lock' "$err"; then
      if [ -z "$waiting" ]; then
        echo "install-deps: $(grep -m 1 -o 'Could not get lock.*' "$err"); waiting for it" >&2
        waiting=1
      else
        sleep 2
      fi
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$status"
  done
}

# Stops a system service that a package started on install and keeps it from starting at boot:
# the tests run private instances, and a system one would hold its port (squid's 3128). With
# systemd running, through systemctl; otherwise through the init script and update-rc.d, which
# also removes a native systemd unit's boot link, for a later boot with systemd.
# A failure is reported, not fatal: the private instances work beside a system one.
disable_system_service() {
  local name=$1
  if [ -d /run/systemd/system ]; then
    systemctl disable --now --quiet "$name" || echo "install-deps: could not stop and disable $name" >&2
  else
    if [ -x "/etc/init.d/$name" ]; then
      service "$name" stop >/dev/null || echo "install-deps: could not stop $name" >&2
    fi
    update-rc.d "$name" disable >/dev/null || echo "install-deps: could not disable $name" >&2
  fi
}

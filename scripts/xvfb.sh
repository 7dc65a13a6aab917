# shellcheck shell=bash
# A private Xvfb for one run. The server picks a free display number itself (-displayfd), so runs
# in parallel, and test programs that start their own servers, never end up on one server: a
# number picked by the caller can be taken meanwhile, and then xdpyinfo answers for the other
# run's server. Sourced, not run.

# xvfb_start DIR [SECONDS]: starts the server (its log in DIR/xvfb.log, its number in
# DIR/xvfb.display) and waits at most SECONDS (default 20) until it answers. Sets xvfb_pid and
# xvfb_display (":N"). On failure says why on stderr, stops the server and returns 1.
xvfb_start() {
  local dir=$1 tenths=$((${2:-20} * 10)) number="" i status
  xvfb_display=""
  : >"$dir/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < tenths; i++)); do
    # read succeeds only on a whole line: the number is there once its newline is.
    if [ -z "$xvfb_display" ] && IFS= read -r number <"$dir/xvfb.display"; then
      if ! [[ $number =~ ^[0-9]+$ ]]; then
        echo "xvfb: the X server wrote '$number' instead of a display number" >&2
        xvfb_stop
        return 1
      fi
      xvfb_display=:$number
    fi
    if [ -n "$xvfb_display" ] && xdpyinfo -display "$xvfb_display" >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      status=0
      wait "$xvfb_pid" || status=$?
      echo "xvfb: the X server ended with status $status before it answered; its log:" >&2
      tail -n 5 "$dir/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "xvfb: the X server (display ${xvfb_display:-not chosen yet}) did not answer within $((tenths / 10)) s; see $dir/xvfb.log" >&2
  xvfb_stop
  return 1
}

# Stops the server started by xvfb_start, if it still runs.
xvfb_stop() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

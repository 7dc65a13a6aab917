#!/usr/bin/env bash
# An ID-card vote after which no PIN is left in the program's memory.
#
# Each PIN is typed with a wrong last digit, which is erased with BackSpace before the right one is
# typed; the toolkit forgets a digit erased right after it was typed. PIN2 is then corrected once
# more, further back, as a voter unsure of its end might: the cursor moves nine places left,
# Delete removes the nine digits there, and they are typed again; those the toolkit keeps for its
# undo. While a PIN stands typed in its dialog, a core of the program (taken with gcore, every
# mapping included) must show it: the later search is only worth what it can see, and the places
# it shows are looked at again. At the result view, while the program still runs, a last core is
# searched whole for every run of 8 digits of each PIN and each typed-then-erased sequence (what
# an allocator leaves of a copy when it overwrites the copy's head on freeing it), and at the
# places where the PINs stood while typed.
#
# The card gets PINs of its own that do not occur in memory by chance: PIN1 of 12 digits, the
# longest a card takes, which our buffers hold inline; PIN2 of 24 digits, which they hold on the
# heap. Nor may a PIN be in what the program writes.
# Usage: scripts/e2e/secrets.sh BUILD_DIR OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
pin1=470281539264
pin2=961730482517386049275813
wrong_digit=6
# shellcheck source=scripts/e2e/lib.sh
source "$root/scripts/e2e/lib.sh"
command -v gcore >/dev/null || fail "gcore (Debian's gdb) is needed"
core_search() { python3 "$root/scripts/e2e/core_search.py" "$@"; }

typed_wrong() { echo "${1%?}$wrong_digit"; }
secrets=("$pin1" "$(typed_wrong "$pin1")" "$pin2" "$(typed_wrong "$pin2")")

typed=0
pin_keys() {
  xdotool type --delay 50 "$(typed_wrong "$1")"
  xdotool key --delay 50 BackSpace
  xdotool type --delay 50 "${1: -1}"
  if [ "$1" = "$pin2" ]; then
    # shellcheck disable=SC2046
    xdotool key --delay 50 $(printf 'Left %.0s' {1..9}) $(printf 'Delete %.0s' {1..9})
    xdotool type --delay 50 "${1: -9}"
  fi
  # The program may take a moment for the last keys; the core is taken again until it shows them.
  typed=$((typed + 1))
  local seen=0
  for _ in 1 2 3 4 5; do
    e2e_sleep 0.5
    core_search take "$app" "$out/typed-$typed" >>"$out/core.log"
    if core_search find "$out/typed-$typed" "$1" >"$out/typed-$typed.places" 2>>"$out/core.log"; then
      seen=1
      break
    fi
  done
  rm -f "$out/typed-$typed.core"
  [ "$seen" = 1 ] || fail "PIN $1 stands typed but is nowhere in the core: the search cannot see it (see $out/core.log)"
  cat "$out/typed-$typed.places" >>"$out/places"
}

e2e_election
e2e_display
e2e_service
: >"$out/places"
e2e_vote id-card

kill -0 "$app" 2>/dev/null || fail "the program ended before the result view"
core_search take "$app" "$out/result" >>"$out/core.log"
if ! core_search absent "$out/result" "$out/places" "${secrets[@]}" >>"$out/core.log" 2>&1; then
  cat "$out/core.log" >&2
  fail "a PIN is still in the program's memory, or the core lacks some of it (core kept in $out/result.core)"
fi
tail -n 1 "$out/core.log"
rm -f "$out/result.core"
for f in "$out/program.out" "$out/program.err"; do
  for s in "${secrets[@]}"; do ! grep -qF "$s" "$f" || fail "$f holds a PIN"; done
done

close_request
e2e_expect_exit_0
echo "e2e: no PIN in the program's memory after an ID-card vote; screenshots in $out/shots"

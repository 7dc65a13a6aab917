#!/usr/bin/env bash
# Casts one Mobile-ID vote in the large demo district (5,000 choices) with the keyboard alone,
# through every view from V1 to V8: Tab, the arrow keys, Enter and Space, and typing into the
# fields; no pointer clicks or motion. With no window manager to give the window the keyboard, the
# X input focus is set on it once (xdotool windowfocus), as a window manager would on opening it.
# The stored vote must be the choice found by the search and picked with Enter (4321 in list 17),
# and the QR code of the result view must hold the stored vote's id; Enter on the result view
# ends the program with status 0.
# Usage: scripts/e2e/keyboard_vote.sh BUILD_DIR OUT_DIR (screenshots land in OUT_DIR/shots)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
# shellcheck source=scripts/e2e/lib.sh
source "$root/scripts/e2e/lib.sh"

# The voter of the large district (demo/README.md) and the choice to find in it.
code=38001010121
phone=55500121
choice=4321
plaintext=$'0003.4321\x1fNimekiri 17\x1fKülli Õunapuu-220'

keys() { xdotool key --delay 60 "$@"; }

# The colour at the right navigation button, which tells the views apart: white where there is
# none (V1, V3, V7), grey while disabled (V2 and V5 before their input), blue when it is the
# default or focused button (V2 and V5 after it, V4, V8), green for signing (V6).
button_colour() {
  import -window "$main" -crop 1x1+914+530 -depth 8 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}' || true
}
await_button() {
  local seen=""
  for _ in $(seq 1 $((100 * slow))); do
    seen=$(button_colour)
    [ "$seen" = "$1" ] && return
    sleep 0.1
  done
  fail "$2: the right button is ${seen:-missing}, not $1"
}
white='#FFFFFF' grey='#A9B4C0' blue='#1F5F9E' green='#2E7D4F'

e2e_election
e2e_display
e2e_service
e2e_program
xdotool windowfocus "$main"

await_button "$white" V1
shot V1-auth-methods 0.3
keys Tab Return  # the first Tab reaches the Mobile-ID button
await_button "$grey" V2
keys Tab  # into the phone field, the number after +372 selected
xdotool type --delay 40 "$phone"
keys Tab
xdotool type --delay 40 "$code"  # the eleventh digit moves the focus to the submit button
await_button "$blue" "V2 filled in"
shot V2-identifier-entry 0.3
keys Return
await Authenticate 1
shot V3-auth-code 0.5
await VoterChoices 1
await_button "$blue" V4
shot V4-intro 0.3
keys Return
await_button "$grey" V5
shot V5-choices 0.3
# The search field has the focus: typing searches at once, Down leads to the list's first row
# (the list header), Down again to the choice, Enter picks it and moves on to the continue button.
xdotool type --delay 40 "$choice"
keys Down Down
shot V5-keyboard-focus 0.3
keys Return
await_button "$blue" "V5 picked"
shot V5-picked 0.3
keys Return
await_button "$green" V6
shot V6-review 0.3
keys Return
await 'Sign via' 1
shot V7-sign-code 0.5
await 'Vote via' 1
await_button "$blue" V8
shot V8-result 0.5

stored=$(e2e_vote_field Plaintext)
[ "$stored" = "$plaintext" ] || fail "plaintext $stored"
voteid=$(e2e_vote_field VoteID)
qr=$(zbarimg --nodbus --raw -q "$out/shots/V8-result.png") || fail "no QR code in the result view"
[ "$(sed -n 3p <<<"$qr")" = "$voteid" ] || fail "QR vote id differs"

keys Return  # the result view's default button quits
e2e_expect_exit_0
echo "e2e: keyboard-only vote $voteid for $choice accepted; screenshots in $out/shots"

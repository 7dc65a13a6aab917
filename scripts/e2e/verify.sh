#!/usr/bin/env bash
# Casts one demo vote with the program under Xvfb, reads the QR code of its result view with
# zbarimg, and checks the vote on a "second device": the command-line verifier asks the demo
# service's verification listener (RPC.Verify over HTTPS) and must print the choice that was
# clicked (101, Mari Tamm, Eesti Tuleviku Erakond, district 0001) with exit status 0.
# Usage: scripts/e2e/verify.sh BUILD_DIR OUT_DIR [mobile-id|id-card]
# The verifier is built into BUILD_DIR/verifier when it is not there yet (verifier/node_modules
# must be installed: scripts/install-deps.sh). Screenshots land in OUT_DIR/shots.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
means=${3:-mobile-id}
# shellcheck source=scripts/e2e/lib.sh
source "$root/scripts/e2e/lib.sh"

"$build/bin/demo-service" --help 2>&1 | grep -q -- --verify-listen ||
  fail "this demo-service has no verification listener (--verify-listen)"
cli=$build/verifier/cli.mjs
if [ ! -f "$cli" ]; then
  [ -d "$root/verifier/node_modules" ] || fail "verifier/node_modules is missing: run scripts/install-deps.sh"
  node "$root/verifier/build.mjs" --out "$build/verifier"
fi

e2e_election
config=$out/demo/verifier-config.json
[ -f "$config" ] || fail "make-election wrote no verifier configuration"
e2e_display
# The election names the verification listener at the port after the service's.
e2e_service --verify-listen "127.0.0.1:$((port + 1))"
grep -q 'verification listening' "$out/service.out" || {
  for _ in $(seq 1 50); do grep -q 'verification listening' "$out/service.out" && break; sleep 0.1; done
}
e2e_vote "$means"

zbarimg --nodbus --raw -q "$out/shots/V8-result.png" >"$out/qr.txt" || fail "no QR code in the result view"
close_request
e2e_expect_exit_0

# The QR text as zbarimg printed it, through standard input.
status=0
node "$cli" --config "$config" --ca "$out/demo/pki/root-ca.pem" - <"$out/qr.txt" >"$out/verdict.txt" 2>"$out/verifier.err" ||
  status=$?
cat "$out/verdict.txt"
[ "$status" = 0 ] || { cat "$out/verifier.err" >&2; fail "the verifier exited with $status"; }
grep -qx 'Choice: 101 Mari Tamm (Eesti Tuleviku Erakond), district 0001' "$out/verdict.txt" ||
  fail "the verifier did not print the clicked choice"
grep -qx 'Signed by: MARI-LIIS MÄNNIK, personal code 38001010008' "$out/verdict.txt" ||
  fail "the verifier did not print the signer"
echo "e2e: the $means vote was verified on the second device; screenshots in $out/shots"

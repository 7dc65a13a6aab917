#!/usr/bin/env bash
# The web verifier end to end: casts a Mobile-ID and an ID-card vote with the program under Xvfb
# (screenshots of their result views), the core's fixture votes and forgeries against the same
# demo service, then runs the page's browser tests against the service's verification listener
# serving the built page (verifier/browser-test/listener.test.ts, in Debian's Chromium).
# Usage: scripts/e2e/verify-page.sh BUILD_DIR OUT_DIR
# BUILD_DIR/verifier must hold the built verifier (node verifier/build.mjs --out BUILD_DIR/verifier);
# the page's screenshots land in OUT_DIR/page-shots, the program's in OUT_DIR/shots.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
# shellcheck source=scripts/e2e/lib.sh
source "$root/scripts/e2e/lib.sh"

"$build/bin/demo-service" --help 2>&1 | grep -q -- --verify-static ||
  fail "this demo-service has no verification listener (--verify-static)"
[ -f "$build/verifier/web/index.html" ] || fail "no built page in $build/verifier/web (node verifier/build.mjs --out $build/verifier)"

e2e_election
[ -f "$out/demo/verifier-config.json" ] || fail "make-election wrote no verifier configuration"
# The listener's folder: the built page and the election's configuration beside it.
cp -r "$build/verifier/web" "$out/web"
cp "$out/demo/verifier-config.json" "$out/web/config.json"
e2e_display
e2e_service

votes=0
for means in mobile-id id-card; do
  votes=$((votes + 1))
  e2e_program
  e2e_identify "$means"
  await VoterChoices "$votes"
  e2e_sleep 2
  e2e_pick_and_sign "$means"
  await 'Vote via' "$votes"
  shot "V8-result-$means" 2
  zbarimg --nodbus --raw -q "$out/shots/V8-result-$means.png" >"$out/qr-$means.txt" || fail "no QR code in the $means result view"
  close_request
  e2e_expect_exit_0
done

node "$root/verifier/test/fixtures/cast-votes.mjs" --election "$out/demo" --port "$port" \
  --vote-tool "$build/bin/vote-tool" --out "$out/votes" >"$out/cast-votes.log"
bash "$root/verifier/test/fixtures/make-forgeries.sh" "$out/demo" "$out/votes" "$out/forgeries" \
  "$build/bin/vote-tool" >"$out/forgeries.log"
e2e_stop_service

SV_E2E_DIR=$out SV_BUILD_DIR=$build SV_DEMO_PORT=$port SV_VERIFIER_SRC=$root/verifier \
  SV_BROWSER_SHOTS=$out/page-shots node --test --test-concurrency=1 "$build/verifier/browser-test/listener.test.mjs"
echo "e2e: the page verified the program's votes; screenshots in $out/page-shots"

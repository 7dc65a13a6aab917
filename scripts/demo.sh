#!/usr/bin/env bash
# The main job: installs what is missing, builds the program, the tools and the web verifier,
# makes the demo election and starts the demo voting service, whose verification listener serves
# the web verifier (its address is printed). With a display the program opens on it for the
# voter; without one ($DISPLAY unset) a scripted ID-card vote runs under Xvfb and a screenshot of
# each view is saved. After the vote the service keeps serving the verifier until Enter is
# pressed (at once when standard input is not a terminal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${SV_BUILD:-$root/build/release}
"$root/scripts/build.sh" "$build" -DSORVIMEND_TESTS=OFF -DSORVIMEND_BENCH=OFF
"$build/bin/bundle-tool" check "$build/bin/sorvimend"
out=${SV_DEMO_DIR:-$root/build/demo-run}
node "$root/verifier/build.mjs" --out "$build/verifier"

# SV_VERIFY_HOST: the address at which a phone on the network reaches the verification listener.
verify_host=${SV_VERIFY_HOST:-127.0.0.1}

# The listener's folder: the built page with the election's verifier configuration beside it. For
# another address than 127.0.0.1 the listener gets a certificate of the demo CA that names it too,
# and the configuration names it.
verifier_folder() {
  rm -rf "$out/verifier-web"
  cp -r "$build/verifier/web" "$out/verifier-web"
  verify_port=$(python3 -c 'import json, sys, urllib.parse; print(urllib.parse.urlsplit(json.load(open(sys.argv[1]))["verifyUrl"]).port)' \
    "$out/demo/verifier-config.json")
  verify_url=https://$verify_host:$verify_port/verify
  if [ "$verify_host" = 127.0.0.1 ]; then
    cp "$out/demo/verifier-config.json" "$out/verifier-web/config.json"
    return
  fi
  local name="DNS:$verify_host"
  [[ $verify_host =~ ^[0-9.]+$|: ]] && name="IP:$verify_host"
  (
    cd "$out/demo/verify"
    export OPENSSL_CONF=/dev/null
    printf '[server]\nbasicConstraints = critical, CA:false\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1, DNS:localhost, %s\n' \
      "$name" >ext.cnf
    openssl req -new -key server.key.pem -subj "/C=EE/O=Sorvimend Test/CN=$verify_host" -out server.csr
    openssl x509 -req -in server.csr -CA "$out/demo/pki/root-ca.pem" -CAkey "$out/demo/pki/root-ca.key.pem" -days 397 \
      -sha256 -extfile ext.cnf -extensions server -out server.pem 2>/dev/null
    rm -f server.csr ext.cnf
  )
  "$build/bin/bundle-tool" verifier-config "$out/demo/bundle.json" --url "$verify_url" --out "$out/verifier-web/config.json"
}

# Prints the verifier's address; keeps the service up until Enter when someone is there to press it.
serve_verifier() {
  local page=${verify_url%/verify}/
  NODE_EXTRA_CA_CERTS=$out/demo/pki/root-ca.pem node -e \
    'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$page" ||
    { echo "demo: the verifier page does not answer at $page" >&2; return 1; }
  echo "demo: the web verifier for the second device: $page"
  echo "demo:   open it in a browser that trusts $out/demo/pki/root-ca.pem (README.md, The web verifier)"
  if [ -t 0 ]; then
    read -r -p "demo: press Enter to stop the voting service " _ || true
  fi
}

if [ -z "${DISPLAY:-}" ]; then
  "$root/scripts/e2e/vote.sh" "$build" "$out"
  echo "demo: screenshots of every view are in $out/shots"
  verifier_folder
  "$build/bin/demo-service" --election "$out/demo" --listen 127.0.0.1:0 --state "$out/demo/state" \
    --verify-listen "$verify_host:$verify_port" --verify-static "$out/verifier-web" >"$out/service.out" 2>"$out/service.log" &
  service=$!
  trap 'kill $service 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do grep -q 'verification listening' "$out/service.out" && break; sleep 0.1; done
  grep -q 'verification listening' "$out/service.out" || { cat "$out/service.log" >&2; echo "demo: the verification listener did not start" >&2; exit 1; }
  echo "demo: the QR code of the vote, as text (paste it into the page's text field):"
  zbarimg --nodbus --raw -q "$out/shots/V8-result.png" | sed 's/^/  /'
  serve_verifier
  exit 0
fi

port=${SV_DEMO_PORT:-48443}
rm -rf "$out"
mkdir -p "$out"
"$root/demo/make-election" "$out/demo" --port "$port" --build "$build" >"$out/make-election.log"
verifier_folder
"$build/bin/demo-service" --election "$out/demo" --listen "127.0.0.1:$port" --state "$out/demo/state" \
  --verify-listen "$verify_host:$verify_port" --verify-static "$out/verifier-web" >"$out/service.out" 2>"$out/service.log" &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do grep -q listening "$out/service.out" && break; sleep 0.1; done
# Without its own service the program would talk to whatever else holds the port.
grep -q listening "$out/service.out" || { cat "$out/service.log" >&2; echo "demo: the voting service did not start (SV_DEMO_PORT picks another port)" >&2; exit 1; }
echo "demo: voting service on 127.0.0.1:$port; ID card PIN1 1234, PIN2 12345"
echo "demo: after voting, check the vote with the web verifier at ${verify_url%/verify}/"
SOFTHSM2_CONF=$out/demo/card/softhsm2.conf EVOTE_PKCS11_LIB=/usr/lib/softhsm/libsofthsm2.so "$out/demo/sorvimend"
echo "demo: votes received are listed in $out/demo/state/votes.jsonl"
serve_verifier

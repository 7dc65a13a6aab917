#!/usr/bin/env python3
"""Real receipts of the demo voting service as seeds of fuzz_receipt_evidence.

Usage: fuzz/vote/receipt_seeds.py BUILD_DIR

Makes a demo election (demo/make-election) in a scratch folder, starts the demo service of
BUILD_DIR/bin, and casts votes through its wire protocol: the demo voter's over the ID card's TLS
client certificate, and the Mobile-ID votes of the scenario voters whose receipts are broken (the
time stamp over other data, the nonce signed over other data, the OCSP response for another
certificate) or carry a test vote. Each vote's container is built by vote-tool with the demo
voter's signing key, as the simulated phones sign. From each Vote reply the Qualification's
ocsp and tspreg, decoded, become one seed together with the container's signature value element:

    element | SEPARATOR | OCSP response DER | SEPARATOR | time-stamp token DER

written to fuzz/corpus/fuzz_receipt_evidence/. The certificates the receipts are checked against
(OCSP responder, voter CA, TSA, registration service, and the signer) are written to
fuzz/vote/receipt_evidence_trust.inc, which the target compiles in: seeds and trust come from one
PKI, so run this again only to replace both together.
"""
import base64
import json
import os
import random
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import zipfile

SEPARATOR = b"|receipt-field|"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "fuzz_receipt_evidence")
TRUST = os.path.join(ROOT, "fuzz", "vote", "receipt_evidence_trust.inc")

# (seed name, personal code, means)
VOTES = [
    ("card-vote", "38001010008", "card"),
    ("mobile-id-test-vote", "38001010105", "mobile-id"),
    ("broken-time-stamp", "38001010075", "mobile-id"),
    ("broken-registration", "38001010083", "mobile-id"),
    ("broken-ocsp", "38001010091", "mobile-id"),
]


class Service:
    def __init__(self, build, election, state):
        self.pki = os.path.join(election, "pki")
        self.port = random.randint(40000, 60000)
        self.process = subprocess.Popen(
            [os.path.join(build, "bin", "demo-service"), "--election", election, "--state", state,
             "--listen", "127.0.0.1:%d" % self.port],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if "listening" not in line:
            sys.exit("receipt_seeds: the demo service did not start")

    def call(self, server, method, params, card=False):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.load_verify_locations(os.path.join(self.pki, "root-ca.pem"))
        if card:
            context.load_cert_chain(os.path.join(self.pki, "voter1-auth-ec.pem"),
                                    os.path.join(self.pki, "voter1-auth-ec.key.pem"))
        request = json.dumps({"method": "RPC." + method, "params": [dict({"OS": "seeds"}, **params)], "id": 0},
                             separators=(",", ":")).encode()
        with socket.create_connection(("127.0.0.1", self.port)) as raw:
            with context.wrap_socket(raw, server_hostname=server + ".sorvimend.test") as tls:
                tls.sendall(request)
                reply = b""
                while True:
                    chunk = tls.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
        answer = json.loads(reply)
        if answer.get("error"):
            sys.exit("receipt_seeds: %s answered %s" % (method, answer["error"]))
        return answer["result"]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def container(build, pki, out):
    subprocess.run(
        [os.path.join(build, "bin", "vote-tool"), "build", "--election-key", os.path.join(pki, "election-2048.pub.der"),
         "--election-id", "DEMO2026", "--question-id", "RK2026", "--district-code", "0001", "--choice-number", "101",
         "--list-name", "Eesti Tuleviku Erakond", "--choice-name", "Mari Tamm",
         "--signer-cert", os.path.join(pki, "voter1-sign-ec.pem"),
         "--signer-key", os.path.join(pki, "voter1-sign-ec.key.pem"), "--out", out],
        check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        archive = f.read()
    with zipfile.ZipFile(out) as z:
        document = z.read("META-INF/signatures0.xml")
    element = re.search(rb"<ds:SignatureValue .*?</ds:SignatureValue>", document, re.S).group(0)
    return base64.b64encode(archive).decode(), element


def vote(service, build, pki, scratch, name, code, means):
    archive, element = container(build, pki, os.path.join(scratch, name + ".asice"))
    if means == "card":
        choices = service.call("choices", "VoterChoices", {"AuthMethod": "tls"}, card=True)
        result = service.call("voting", "Vote", {"AuthMethod": "tls", "Choices": choices["Choices"],
                                                 "SessionID": choices["SessionID"], "Type": "bdoc",
                                                 "Vote": archive}, card=True)
    else:
        phone = "+3725550" + code[-4:]
        start = service.call("mid", "Authenticate", {"phoneno": phone, "idcode": code})
        session = start["SessionID"]
        for _ in range(20):
            status = service.call("mid", "AuthenticateStatus",
                                  {"SessionCode": start["SessionCode"], "SessionID": session})
            if status.get("Status") == "OK":
                break
            time.sleep(0.2)
        token = status["AuthToken"]
        choices = service.call("choices", "VoterChoices", {"AuthMethod": "ticket", "AuthToken": token,
                                                           "SessionID": session})
        service.call("mid", "GetCertificate", {"AuthMethod": "ticket", "AuthToken": token, "PhoneNo": phone,
                                               "SessionID": session})
        result = service.call("voting", "Vote", {"AuthMethod": "ticket", "AuthToken": token,
                                                 "Choices": choices["Choices"], "Type": "bdoc", "Vote": archive,
                                                 "SessionID": session})
    qualification = result["Qualification"]
    ocsp = base64.b64decode(qualification.get("ocsp") or qualification["ocsptm"])
    token = base64.b64decode(qualification["tspreg"])
    return element + SEPARATOR + ocsp + SEPARATOR + token


def pem(path):
    with open(path, encoding="ascii") as f:
        return f.read().strip()


def write_trust(pki):
    names = [("kOcspCertificate", "ocsp.pem"), ("kIssuerCertificate", "voter-ca.pem"),
             ("kTsaCertificate", "tsa.pem"), ("kRegistrationCertificate", "registration.pem"),
             ("kSignerCertificate", "voter1-sign-ec.pem")]
    with open(TRUST, "w", encoding="ascii") as out:
        out.write("// Written by fuzz/vote/receipt_seeds.py with the seeds of fuzz_receipt_evidence: the demo\n"
                  "// PKI that the seeds' receipts were made with. Replace both together.\n")
        for constant, file_name in names:
            out.write('constexpr const char* %s = R"PEM(%s\n)PEM";\n' % (constant, pem(os.path.join(pki, file_name))))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="receipt-seeds.") as scratch:
        election = os.path.join(scratch, "election")
        subprocess.run([os.path.join(ROOT, "demo", "make-election"), election, "--build", build], check=True,
                       stdout=subprocess.DEVNULL)
        pki = os.path.join(election, "pki")
        service = Service(build, election, os.path.join(scratch, "state"))
        try:
            seeds = [(name, vote(service, build, pki, scratch, name, code, means)) for name, code, means in VOTES]
        finally:
            service.stop()
        os.makedirs(CORPUS, exist_ok=True)
        for name, seed in seeds:
            with open(os.path.join(CORPUS, name), "wb") as f:
                f.write(seed)
        write_trust(pki)
    print("receipt_seeds: %d seeds in %s; their PKI in %s" % (len(VOTES), CORPUS, TRUST))


if __name__ == "__main__":
    main()

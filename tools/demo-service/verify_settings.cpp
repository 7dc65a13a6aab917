/*
 * Reads the verification listener's TLS identity and allowed origins from election.json. The
 * certificate file is split into a leaf and a chain, the key is parsed and then wiped from memory,
 * and the two are checked to belong together before verifyOrigins, if present, is validated entry
 * by entry. Any failure returns null with a one-line problem, so a caller never gets settings that
 * are only partly filled.
 */
#include "tools/demo-service/verify_settings.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>

#include "tools/demo-service/election.h"
#include "util/bytes.h"
#include "util/openssl_error.h"
#include "util/private_key_pem.h"

namespace sorvimend::demo {
namespace {

// An origin as browsers send it: scheme, "://", host and optional port, nothing after.
bool isOrigin(const std::string& text) {
  std::string rest;
  if (text.rfind("https://", 0) == 0) {
    rest = text.substr(8);
  } else if (text.rfind("http://", 0) == 0) {
    rest = text.substr(7);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  for (char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    // Space, control bytes and non-ASCII are refused, and '@' too, so no user part can precede the
    // host.
    if (u <= 0x20 || u >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@') return false;
  }
  return true;
}

std::vector<X509Ptr> certificatesOfPem(const std::string& pem) {
  std::vector<X509Ptr> out;
  // If the buffer cannot be made, bio is null, the loop does not run and the list stays empty.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (bio) {
    // The first failed read ends the loop; the certificates read before it are kept in file order.
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) break;
    out.push_back(std::move(cert));
  }
  clearOpenSslErrors();  // the end of the text reads as an error
  return out;
}

}  // namespace

std::unique_ptr<VerifySettings> loadVerifySettings(const std::string& electionDir, std::string& problem) {
  rapidjson::Document config;
  if (!readElectionConfig(electionDir, config, problem)) return nullptr;
  const auto server = config.FindMember("verifyServer");
  if (server == config.MemberEnd() || !server->value.IsObject() || !server->value.HasMember("certificate") ||
      !server->value["certificate"].IsString() || !server->value.HasMember("key") || !server->value["key"].IsString()) {
    problem = "election.json names no verifyServer certificate and key (make the election again with demo/make-election)";
    return nullptr;
  }
  const std::string certPath = electionFile(electionDir, server->value["certificate"].GetString());
  const std::string keyPath = electionFile(electionDir, server->value["key"].GetString());
  const auto certPem = readFile(certPath);
  // Left non-const so the key text can be wiped once parsed.
  auto keyPem = readFile(keyPath);
  if (!certPem || !keyPem) {
    problem = "cannot read " + (certPem ? keyPath : certPath);
    return nullptr;
  }
  auto settings = std::make_unique<VerifySettings>();
  auto certificates = certificatesOfPem(*certPem);
  PemKeyProblem keyProblem = PemKeyProblem::None;
  settings->key = privateKeyFromPem(*keyPem, &keyProblem);
  // Wiped whether or not parsing succeeded.
  secureWipe(*keyPem);
  // A passphrase gets its own message; every other key problem falls into the combined check
  // below.
  if (keyProblem == PemKeyProblem::PassphraseProtected) {
    problem = "verifyServer: the key is protected by a passphrase";
    return nullptr;
  }
  // X509_check_private_key compares the first certificate's public key with the key; the error
  // queue is cleared so stale errors do not reach later OpenSSL calls.
  if (certificates.empty() || !settings->key ||
      X509_check_private_key(certificates.front().get(), settings->key.get()) != 1) {
    clearOpenSslErrors();
    problem = "verifyServer: certificate or key unreadable, or they do not belong together";
    return nullptr;
  }
  settings->certificate = std::move(certificates.front());
  // Index 0 is the server's own certificate; every later one becomes the chain.
  for (std::size_t i = 1; i < certificates.size(); ++i) settings->chain.push_back(std::move(certificates[i]));

  const auto origins = config.FindMember("verifyOrigins");
  // Without verifyOrigins the list stays empty.
  if (origins != config.MemberEnd()) {
    if (!origins->value.IsArray()) {
      problem = "election.json: verifyOrigins is a list of origins";
      return nullptr;
    }
    for (const auto& o : origins->value.GetArray()) {
      // A non-string entry becomes an empty string, which isOrigin refuses, so it fails with the
      // same message.
      const std::string origin = o.IsString() ? std::string(o.GetString(), o.GetStringLength()) : std::string();
      if (!isOrigin(origin)) {
        problem = "election.json: verifyOrigins holds something that is not an origin (scheme://host[:port])";
        return nullptr;
      }
      settings->origins.push_back(origin);
    }
  }
  return settings;
}

}  // namespace sorvimend::demo

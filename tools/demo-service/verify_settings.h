#pragma once
// What the verification listener takes from the election folder: its own TLS identity and the web
// origins allowed to call it from a browser. Both live in election.json beside the voting
// service's configuration:
//   "verifyServer": {"certificate": FILE, "key": FILE}   (the certificate file may hold the chain)
//   "verifyOrigins": ["https://host:port", ...]           (optional; none by default)
// Read only when the listener is asked for, so an election made without them still serves votes.

#include <memory>
#include <string>
#include <vector>

#include "util/openssl_ptr.h"

namespace sorvimend::demo {

struct VerifySettings {
  X509Ptr certificate;
  std::vector<X509Ptr> chain;  // further certificates of the certificate file, in file order
  EvpPkeyPtr key;
  std::vector<std::string> origins;
};

// Nothing, with a one-line problem, when a member is missing or malformed, a file cannot be read,
// or the key does not belong to the certificate.
[[nodiscard]] std::unique_ptr<VerifySettings> loadVerifySettings(const std::string& electionDir, std::string& problem);

}  // namespace sorvimend::demo

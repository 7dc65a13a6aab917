// PEM texts from outside: the certificate sets of a bundle (pinned servers, issuers, OCSP, TSA,
// registration), read by the bundle's validator and the checks, and the private keys the tools
// read. Whatever parses as a certificate must also serve in a set and a trust store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/cert_set.h"
#include "util/private_key_pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool certificate = certificateFromPem(text) != nullptr;
  const auto set = certificatesFromPem({text, text});
  if (set.size() != (certificate ? 2U : 0U)) std::abort();
  if (!trustStoreFromPem({text})) std::abort();
  if (certificate && certificateDer(set.front().get()).empty()) std::abort();
  PemKeyProblem problem{};
  (void)privateKeyFromPem(text, &problem);
  return 0;
}

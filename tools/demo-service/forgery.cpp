/*
 * Matches the command-line names of the forgeries and alters a digest so that the simulated phone
 * signs other data.
 */
#include "tools/demo-service/forgery.h"

#include <string>

namespace sorvimend::demo {

std::optional<Forgery> forgeryByName(std::string_view name) {
  if (name == "ocsp") return Forgery::Ocsp;
  if (name == "timestamp") return Forgery::TimeStamp;
  if (name == "registration") return Forgery::Registration;
  if (name == "signature") return Forgery::Signature;
  return std::nullopt;
}

std::string otherDigest(std::string digest) {
  // Flipping the lowest bit of the first byte changes the digest, and an empty digest comes back
  // unchanged.
  if (!digest.empty()) digest[0] = static_cast<char>(digest[0] ^ 0x01);
  return digest;
}

}  // namespace sorvimend::demo

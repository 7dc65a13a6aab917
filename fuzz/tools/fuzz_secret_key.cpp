// The election's secret key file as the tools read it (hexadecimal digits and white space): the
// vote tool's parser, and the demo service's loading of it beside the public key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/tools/small_elgamal_key.h"
#include "vote/elgamal_decryption.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parseElGamalSecretKey(text);
  (void)demo::ElGamalSecretKey::load(fuzzing::smallPublicKeyDer(), text);
  return 0;
}

// Ballot decryption on any ciphertext bytes, under the small fixed key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/tools/small_elgamal_key.h"

namespace {

const sorvimend::demo::ElGamalSecretKey& key() {
  using namespace sorvimend;
  // Built once, on the first input; if the fixed key cannot be loaded the run aborts at once.
  static const demo::ElGamalSecretKey k = [] {
    auto loaded = demo::ElGamalSecretKey::load(fuzzing::smallPublicKeyDer(), fuzzing::kSmallSecretHex);
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  return k;
}

}  // namespace

// Only faults count here: the result of decryption is thrown away, whatever the bytes are.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)key().decrypt(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

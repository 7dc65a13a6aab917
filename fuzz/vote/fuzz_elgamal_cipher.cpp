// The ballot ciphertext decoder (used by the tools on files from outside), and the tools'
// decryption of it under a small fixed key (the arithmetic does not depend on the size of p, and
// a small one keeps each run cheap).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <openssl/bn.h>

#include "util/elgamal_public_key.h"
#include "vote/elgamal_ciphertext.h"
#include "vote/elgamal_decryption.h"

namespace {

struct SmallKey {
  sorvimend::ElGamalPublicKey key;
  sorvimend::SecretBignumPtr x;
};

const SmallKey& smallKey() {
  using namespace sorvimend;
  static const SmallKey k = [] {
    SmallKey made;
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, "FFFFFFFFFFFFFFC5");  // 2^64 - 59, prime
    made.key.p.reset(p);
    made.key.g.reset(BN_new());
    made.key.y.reset(BN_new());
    made.x = parseElGamalSecretKey("75BCD15");
    BnCtxPtr ctx(BN_CTX_new());
    if (!made.x || !made.key.g || !made.key.y || !ctx || !BN_set_word(made.key.g.get(), 2) ||
        !BN_mod_exp(made.key.y.get(), made.key.g.get(), made.x.get(), made.key.p.get(), ctx.get())) {
      std::abort();
    }
    made.key.electionId = "FUZZ";
    return made;
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  const std::string_view der(reinterpret_cast<const char*>(data), size);
  ElGamalCiphertext cipher;
  if (decodeElGamalCipher(der, cipher) == CipherDecodeStatus::Ok) {
    if (!cipher.a || !cipher.b) std::abort();
    // What decodes must encode back to a ciphertext again.
    if (encodeElGamalCipher(cipher.a.get(), cipher.b.get()).empty()) std::abort();
  }
  Bytes plaintext;
  if (decryptVote(smallKey().key, smallKey().x.get(), der, plaintext) != DecryptStatus::Ok && !plaintext.empty()) {
    std::abort();
  }
  return 0;
}

#pragma once
// A small ElGamal key of the election's DER form for the demo service's fuzz targets: p = 2^64 - 59
// (prime), g = 2, x = 123456789. The arithmetic does not depend on the size of p, and a small
// one keeps each run cheap.
#include <cstddef>
#include <string>

#include <openssl/bn.h>

#include "tools/demo-service/elgamal_secret_key.h"
#include "util/openssl_ptr.h"

namespace sorvimend::fuzzing {

inline constexpr const char* kSmallSecretHex = "75BCD15";

inline std::string tlv(char tag, const std::string& content) {
  return std::string(1, tag) + static_cast<char>(content.size()) + content;  // short contents only
}

inline std::string derInteger(const BIGNUM* n) {
  std::string body(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(body.data()));
  if (body.empty() || (static_cast<unsigned char>(body[0]) & 0x80)) body.insert(body.begin(), '\0');
  return tlv(0x02, body);
}

// The SubjectPublicKeyInfo of the small key.
inline const std::string& smallPublicKeyDer() {
  static const std::string spki = [] {
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, "FFFFFFFFFFFFFFC5");
    BignumPtr pp(p), g(BN_new()), x(nullptr), y(BN_new());
    BIGNUM* xRaw = nullptr;
    BN_hex2bn(&xRaw, kSmallSecretHex);
    x.reset(xRaw);
    BnCtxPtr ctx(BN_CTX_new());
    BN_set_word(g.get(), 2);
    BN_mod_exp(y.get(), g.get(), x.get(), pp.get(), ctx.get());
    const std::string params = tlv(0x30, derInteger(pp.get()) + derInteger(g.get()) + tlv(0x1B, "FUZZ"));
    const std::string alg = tlv(0x30, std::string(demo::kElGamalOidDer) + params);
    return tlv(0x30, alg + tlv(0x03, std::string(1, '\0') + tlv(0x30, derInteger(y.get()))));
  }();
  return spki;
}

}  // namespace sorvimend::fuzzing

/*
 * Checks that privateKeyFromPem reads a generated P-256 key from plain PKCS#8 and traditional PEM.
 * It reports protected and unreadable inputs through its problem argument and leaves the OpenSSL
 * error queue empty. pemOf renders each form into a string through a memory BIO.
 */
#include "util/private_key_pem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace sorvimend {
namespace {

// Returns an empty string when the BIO cannot be made or the writer does not return 1. The text is
// copied out before the BIO is freed.
std::string pemOf(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// One key written in each PEM form, plain and under the passphrase "x": a protected key must be
// refused at once, never prompted for on the terminal.
TEST(PrivateKeyPem, ReadsPlainKeysAndRefusesProtectedOnes) {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  ASSERT_TRUE(key);
  // The traditional writer takes the passphrase as unsigned char*, hence the casts; its length of
  // 1 covers the single "x".
  auto* pass = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("x"));
  struct Case {
    const char* name;
    std::string pem;
    PemKeyProblem problem;
  };
  const Case cases[] = {
      {"PKCS#8", pemOf([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
       PemKeyProblem::None},
      {"traditional", pemOf([&](BIO* b) {
         return PEM_write_bio_PrivateKey_traditional(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
       }),
       PemKeyProblem::None},
      {"encrypted PKCS#8", pemOf([&](BIO* b) {
         return PEM_write_bio_PKCS8PrivateKey(b, key.get(), EVP_aes_256_cbc(), "x", 1, nullptr, nullptr);
       }),
       PemKeyProblem::PassphraseProtected},
      {"encrypted traditional", pemOf([&](BIO* b) {
         return PEM_write_bio_PrivateKey_traditional(b, key.get(), EVP_aes_256_cbc(), pass, 1, nullptr, nullptr);
       }),
       PemKeyProblem::PassphraseProtected},
      {"public key only", pemOf([&](BIO* b) { return PEM_write_bio_PUBKEY(b, key.get()); }), PemKeyProblem::Unreadable},
      {"not PEM", "not a key", PemKeyProblem::Unreadable},
      {"empty", "", PemKeyProblem::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the cases that should read or be refused as protected, the writer must first have
    // produced PEM. Otherwise an empty string could pass as a refused key.
    if (c.problem != PemKeyProblem::Unreadable) {
      ASSERT_NE(c.pem.find("-----BEGIN"), std::string::npos);
    }
    // Starting from Unreadable shows that the call itself writes None for a plain key.
    PemKeyProblem problem = PemKeyProblem::Unreadable;
    EvpPkeyPtr read = privateKeyFromPem(c.pem, &problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(read != nullptr, c.problem == PemKeyProblem::None);
    if (read) {
      // EVP_PKEY_eq returns 1 only when the key read back matches the generated one.
      EXPECT_EQ(EVP_PKEY_eq(read.get(), key.get()), 1);
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << "no stale OpenSSL error is left behind";
  }
}

}  // namespace
}  // namespace sorvimend

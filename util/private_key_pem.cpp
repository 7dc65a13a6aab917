/*
 * Reads one private key from PEM text in memory. The passphrase callback refuses every request but
 * records it, so a failure can be reported as PassphraseProtected rather than Unreadable.
 */
#include "util/private_key_pem.h"

#include <climits>

#include <openssl/pem.h>

#include "util/openssl_error.h"

namespace sorvimend {
namespace {

// Gives no passphrase and notes that one was wanted.
int refusePassphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

}  // namespace

EvpPkeyPtr privateKeyFromPem(std::string_view pem, PemKeyProblem* problem) {
  bool asked = false;
  EvpPkeyPtr key;
  // Text longer than INT_MAX cannot be passed to a memory BIO, so it ends as Unreadable.
  if (pem.size() <= static_cast<std::size_t>(INT_MAX)) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, &asked));
  }
  clearOpenSslErrors();
  if (problem != nullptr) {
    *problem = key ? PemKeyProblem::None : asked ? PemKeyProblem::PassphraseProtected : PemKeyProblem::Unreadable;
  }
  return key;
}

}  // namespace sorvimend

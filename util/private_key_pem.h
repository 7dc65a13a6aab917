#pragma once
// Private keys from PEM text, for the tools and the demo service. They run from scripts, so a
// passphrase-protected key is refused rather than asked for: OpenSSL's default would prompt on
// the terminal and wait.

#include <string_view>

#include "util/openssl_ptr.h"

namespace sorvimend {

enum class PemKeyProblem { None, Unreadable, PassphraseProtected };

// The key of a PEM text (PKCS#8, encrypted PKCS#8 or traditional); null on failure, with the
// reason in *problem when the caller asks for it.
[[nodiscard]] EvpPkeyPtr privateKeyFromPem(std::string_view pem, PemKeyProblem* problem = nullptr);

}  // namespace sorvimend

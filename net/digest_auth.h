#pragma once
// HTTP Digest authentication towards a proxy, for the one request we send: CONNECT host:port.
// Reads the challenge's parameters and computes the answer; no I/O, no state.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/transport_code.h"

namespace sorvimend {

// The parameters of one challenge, the text after "Proxy-Authenticate:": an optional scheme word,
// then name=value pairs separated by commas, each value a token (algorithm=MD5) or a quoted string
// (realm="a \"b\"", backslash escapes undone). Names are lower-cased; a later name overwrites an
// earlier one; a word without "=" is the scheme of the next challenge and ends the scan. nullopt
// when a quote is not closed or something other than a word stands where a name is due.
using DigestParameters = std::map<std::string, std::string>;
[[nodiscard]] std::optional<DigestParameters> digestParameters(std::string_view challenge);

enum class DigestHash { Md5, Sha256 };

// hex(H(hex(H(user:realm:password)) ":" nonce ":" nc ":" cnonce ":auth:" hex(H(method ":" uri))))
[[nodiscard]] std::string digestResponse(DigestHash hash, std::string_view user, std::string_view realm,
                                         std::string_view password, std::string_view nonce, std::string_view nc,
                                         std::string_view cnonce, std::string_view method, std::string_view uri);

struct DigestAnswer {
  // Done, ProxyDigestAlgorithm (an algorithm other than MD5 and SHA256, "-sess" variants included),
  // or ProxyChallengeUnanswerable (no nonce, no qop offering auth, a hash failure).
  TransportCode code = TransportCode::Done;
  // What follows "Proxy-Authorization: Digest " when code is Done.
  std::string authorization;
};

// Answers the challenge for "CONNECT uri" with qop auth and nonce count 00000001. The algorithm and
// opaque parameters are sent back as the challenge gave them: without them a server takes MD5 and
// may refuse the answer.
[[nodiscard]] DigestAnswer answerDigestChallenge(const DigestParameters& challenge, std::string_view user,
                                                 std::string_view password, std::string_view uri,
                                                 std::string_view cnonce);

// Eight random bytes in lower-case hexadecimal; empty when the generator fails.
[[nodiscard]] std::string digestClientNonce();

}  // namespace sorvimend

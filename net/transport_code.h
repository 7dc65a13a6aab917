#pragma once
// The result of every channel operation. The numbers reach the voter in the technical error code
// of a network error, so they never change. 21 and 23 to 25 tell apart the proxy failures that
// would be the same for every server (they end the exchange at once, without failover); 30 is
// left to a tunnel refused for one target, which moves on to the next server.

#include <string_view>

namespace sorvimend {

enum class TransportCode : int {
  Done = 0,
  ClientCertNoMemory = 1,
  ClientCertUndecodable = 2,
  ClientCertNoPublicKey = 3,
  ClientKeyObjectFailed = 4,
  ClientCertNoRsaKey = 5,
  ClientCertNoEcKey = 6,
  ClientCertKeyType = 7,
  ContextFailed = 8,
  CipherListRefused = 9,
  CertificateRefused = 10,
  PrivateKeyRefused = 11,
  NoTlsObject = 12,
  ConnectFailed = 13,
  HandshakeFailed = 16,
  WriteFailed = 17,
  ReplyTooLong = 19,
  ReadFailed = 20,
  ProxyDigestAlgorithm = 21,  // the Digest challenge names an algorithm we do not compute
  AllServersFailed = 22,      // every server failed or ran out of time, in both passes
  ProxyCredentialsRefused = 23,    // a second 407: the proxy refused our credentials
  ProxyNoCredentials = 24,         // the proxy asks for credentials and the address has none
  ProxyChallengeUnanswerable = 25, // no challenge, an unknown scheme, or a Digest challenge without nonce or qop auth
  ProxyNoSocket = 26,
  ProxyWriteFailed = 27,
  ProxyReadFailed = 28,
  ProxyClosed = 29,
  ProxyRefused = 30,  // the status line is not 200 or 407 (502, 503, 403, ...), or no HTTP at all
  NoExchange = 31,
  NoServers = 32,
  AlreadyComplete = 33,
  Pending = 34,
};

[[nodiscard]] constexpr int codeNumber(TransportCode code) { return static_cast<int>(code); }

// A short English explanation, for tools and diagnostics (the voter sees only the number).
[[nodiscard]] std::string_view transportCodeText(TransportCode code);

}  // namespace sorvimend

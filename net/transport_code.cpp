/*
 * Turns each transport code into a short English phrase for tools and diagnostics, while the voter
 * sees only the number from the header. The mapping is a single switch with one case per
 * enumerator and a fallback for any other value.
 */
#include "net/transport_code.h"

namespace sorvimend {

// Every enumerator has a case and there is no default, so a compiler that warns on unhandled
// enumerators flags a code added to the enum but not here.
std::string_view transportCodeText(TransportCode code) {
  switch (code) {
    // Done reads as a connection because connect returns it once the handshake or tunnel
    // completes, though write and read return the same code for a finished transfer.
    case TransportCode::Done: return "connected";
    case TransportCode::ClientCertNoMemory: return "no memory for the client certificate";
    case TransportCode::ClientCertUndecodable: return "client certificate does not decode";
    case TransportCode::ClientCertNoPublicKey: return "client certificate has no usable public key";
    case TransportCode::ClientKeyObjectFailed: return "client key object could not be made";
    case TransportCode::ClientCertNoRsaKey: return "client certificate RSA key unreadable";
    case TransportCode::ClientCertNoEcKey: return "client certificate EC key unreadable";
    case TransportCode::ClientCertKeyType: return "client key is neither RSA nor EC";
    case TransportCode::ContextFailed: return "TLS context could not be made";
    case TransportCode::CipherListRefused: return "cipher list refused";
    case TransportCode::CertificateRefused: return "client certificate refused by the TLS layer";
    case TransportCode::PrivateKeyRefused: return "client key refused by the TLS layer";
    case TransportCode::NoTlsObject: return "no TLS connection object";
    case TransportCode::ConnectFailed: return "connection refused";
    // The pin check runs inside the handshake, so a server whose certificate is outside the pinned
    // set ends up here, not under a code of its own.
    case TransportCode::HandshakeFailed: return "connection or handshake failed (pinned certificate not matched?)";
    case TransportCode::WriteFailed: return "sending the request failed";
    case TransportCode::ReplyTooLong: return "reply too long";
    case TransportCode::ReadFailed: return "reading the reply failed";
    case TransportCode::ProxyDigestAlgorithm: return "proxy's Digest algorithm is not MD5 or SHA256";
    case TransportCode::AllServersFailed: return "no server answered";
    case TransportCode::ProxyCredentialsRefused: return "proxy refused the credentials";
    case TransportCode::ProxyNoCredentials: return "proxy asks for credentials and none were given";
    case TransportCode::ProxyChallengeUnanswerable: return "proxy's authentication challenge cannot be answered";
    case TransportCode::ProxyNoSocket: return "no socket beneath the TLS stream";
    case TransportCode::ProxyWriteFailed: return "sending the tunnel request to the proxy failed";
    case TransportCode::ProxyReadFailed: return "reading the proxy's answer failed";
    case TransportCode::ProxyClosed: return "proxy closed the connection before the tunnel opened";
    case TransportCode::ProxyRefused: return "proxy refused the tunnel";
    case TransportCode::NoExchange: return "no exchange started";
    case TransportCode::NoServers: return "server list is empty";
    case TransportCode::AlreadyComplete: return "exchange already complete";
    // Pending is not a failure: the step must be driven again.
    case TransportCode::Pending: return "pending";
  }
  // Reached only for a number outside the enumerators, such as 14, 15 or 18, which the enum skips,
  // cast into TransportCode.
  return "unknown transport code";
}

}  // namespace sorvimend

#pragma once
// The HTTP CONNECT tunnel through an HTTPS proxy: composes the request, reads the proxy's answer
// and answers one Basic or Digest challenge. It does no I/O itself; the channel writes `outgoing`
// and hands every chunk it reads to handleAnswer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/digest_auth.h"
#include "net/server_endpoint.h"
#include "net/transport_code.h"

namespace sorvimend {

enum class TunnelState : int {
  Open = 0,     // the proxy connected us; TLS runs through the tunnel now
  Sending = 1,  // `outgoing` still has bytes to send
  Reading = 2,  // waiting for the rest of the proxy's answer
  Refused = 3,  // final: the answer was refused or could not be answered; see refusal()
};

class ProxyTunnel {
 public:
  // A proxy answer longer than this is refused: no proxy needs more to say yes or to challenge,
  // and an endless answer must not grow without bound.
  static constexpr std::size_t kMaxAnswerSize = 32 * 1024;

  // Composes the tunnel request at once; state Sending.
  ProxyTunnel(ServerEndpoint target, ServerEndpoint proxy);
  ~ProxyTunnel();
  // The tunnel holds credentials; a copy would leave an unwiped duplicate.
  ProxyTunnel(const ProxyTunnel&) = delete;
  ProxyTunnel& operator=(const ProxyTunnel&) = delete;

  // Appends the chunk and, once the answer is complete, decides: Open on 200, Sending after a
  // first 407 that could be answered (request recomposed), Refused otherwise; Reading while the
  // answer is incomplete.
  void handleAnswer(std::string_view chunk);

  // Why the tunnel was refused (state Refused):
  // - ProxyRefused: the answer is not 200 or 407, or not HTTP, or too long. It concerns this
  //   target (502, 503, ...), so the channel tries the next server.
  // - ProxyCredentialsRefused (a second 407), ProxyNoCredentials (a challenge and no user name),
  //   ProxyChallengeUnanswerable (no challenge, an unknown scheme, a Digest challenge without nonce
  //   or qop auth) and ProxyDigestAlgorithm (neither MD5 nor SHA256): every target would meet the
  //   same, so the channel ends the exchange with the code.
  [[nodiscard]] TransportCode refusal() const { return refusal_; }

  // After a 407 has been answered: whether the answered request may not follow on the same
  // connection, because the proxy announced that it closes it (Connection: close, or HTTP/1.0
  // without keep-alive) or because the end of its answer is known only from the close (no
  // Content-Length). The channel then sends the request on a new connection.
  [[nodiscard]] bool needsNewConnection() const { return needsNewConnection_; }
  // Composes the request again in full (with the answer to the challenge, if any) for a new
  // connection to the proxy; state Sending.
  void restartRequest();

  // The channel removes what it has written from the front.
  std::string& outgoing() { return outgoing_; }
  void setState(TunnelState state) { state_ = state; }
  [[nodiscard]] TunnelState state() const { return state_; }

  [[nodiscard]] const ServerEndpoint& target() const { return target_; }
  [[nodiscard]] const std::string& authScheme() const { return authScheme_; }
  [[nodiscard]] const std::string& authorization() const { return authorization_; }
  [[nodiscard]] const std::string& answer() const { return answer_; }

 private:
  void composeRequest();
  void refuse(TransportCode code);
  [[nodiscard]] TransportCode answerBasic();
  [[nodiscard]] TransportCode answerDigest();

  ServerEndpoint target_;
  ServerEndpoint proxy_;
  std::string authScheme_;
  std::string authorization_;
  std::string answer_;
  std::string outgoing_;
  TunnelState state_ = TunnelState::Sending;
  TransportCode refusal_ = TransportCode::ProxyRefused;
  bool needsNewConnection_ = false;
};

// Helpers of answer handling, exposed for tests.

// True when the answer holds its empty line and, if a Content-Length header is present, exactly
// that many bytes after it (counted up to a zero byte).
[[nodiscard]] bool proxyAnswerComplete(std::string_view answer);

// The first header line (cut at CRLF, the final piece without CRLF ignored) that matches the
// pattern as a whole, with its capture groups.
[[nodiscard]] std::optional<std::string> firstHeaderMatch(std::string_view answer, std::string_view pattern);

// Whether a complete answer leaves its connection open for another request: HTTP/1.1 unless a
// Connection or Proxy-Connection header says "close", HTTP/1.0 only with "keep-alive" (header
// names and these words in any case).
[[nodiscard]] bool answerKeepsConnection(std::string_view answer);

}  // namespace sorvimend

/*
 * Runs the HTTP CONNECT exchange with a proxy as a small state machine. composeRequest builds the
 * request text in outgoing_, and each piece of the proxy's answer goes to handleAnswer.
 * handleAnswer waits until the headers and any declared body are in, then opens the tunnel on 200,
 * or on a first 407 answers the Basic or Digest challenge, rebuilds the request and goes back to
 * Sending. A 407 after credentials, an unreadable status line, an oversized answer or an
 * unanswerable challenge moves to Refused, with the reason kept in refusal_.
 */
#include "net/proxy_tunnel.h"

#include <utility>
#include <vector>

#include "net/header_words.h"
#include "util/base64.h"
#include "util/bytes.h"
#include "util/regex.h"

namespace sorvimend {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

const Regex& statusPattern() {
  static const Regex pattern("HTTP/1.[01] (200|407) [a-zA-Z ]+");
  return pattern;
}

}  // namespace

// Tests each CRLF-terminated line in full against pattern and returns the first capture group of
// the first match: an empty string for a pattern without groups, nullopt when no line matches. A
// last line without CRLF is never tested.
std::optional<std::string> firstHeaderMatch(std::string_view answer, std::string_view pattern) {
  const Regex regex(pattern);
  std::vector<std::string> groups;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = answer.find("\r\n", start);
    if (end == std::string_view::npos) return std::nullopt;
    if (regex.fullMatch(answer.substr(start, end - start), &groups)) {
      return groups.empty() ? std::string() : std::move(groups[0]);
    }
    start = end + 2;
  }
}

bool proxyAnswerComplete(std::string_view answer) {
  const std::size_t headerEnd = answer.find(kHeaderEnd);
  if (headerEnd == std::string_view::npos) return false;
  const auto declared = firstHeaderMatch(answer, "Content-Length: ([0-9]+)");
  if (!declared) return true;
  std::string_view body = answer.substr(headerEnd + kHeaderEnd.size());
  // The body is counted only up to its first zero byte.
  const std::size_t zero = body.find('\0');
  if (zero != std::string_view::npos) body = body.substr(0, zero);
  // Compare as text without leading zeros, so a huge number cannot overflow anything.
  std::string_view digits = *declared;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Content-Length: 007 gives 7, complete once the body holds 7 bytes; a longer body never
  // matches, so the answer stays incomplete and can end only as refused once it passes
  // kMaxAnswerSize.
  return digits == std::to_string(body.size());
}

bool answerKeepsConnection(std::string_view answer) {
  const std::size_t headerEnd = answer.find(kHeaderEnd);
  // Keeps the CRLF of the last header line so the loop below finds that line.
  const std::string_view head = answer.substr(0, headerEnd == std::string_view::npos ? answer.size() : headerEnd + 2);
  // HTTP/1.1 keeps the connection unless told to close; any other version does so only with
  // keep-alive.
  bool keepAlive = startsWith(head, "HTTP/1.1");
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) break;
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    const std::string name = colon == std::string_view::npos ? std::string() : lowerCase(line.substr(0, colon));
    if (name == "connection" || name == "proxy-connection") {
      // "close" ends the connection, "keep-alive" keeps an HTTP/1.0 one.
      const std::string value = lowerCase(line.substr(colon + 1));
      // close is checked before keep-alive, so a value listing both ends the connection.
      if (listHasWord(value, "close")) return false;
      if (listHasWord(value, "keep-alive")) keepAlive = true;
    }
    start = end;
  }
  return keepAlive;
}

ProxyTunnel::ProxyTunnel(ServerEndpoint target, ServerEndpoint proxy)
    : target_(std::move(target)), proxy_(std::move(proxy)) {
  composeRequest();
}

ProxyTunnel::~ProxyTunnel() {
  wipeEndpoint(proxy_);
  secureWipe(authorization_);
  secureWipe(outgoing_);
}

void ProxyTunnel::composeRequest() {
  // Clearing the answer lets the reply to a resent request be parsed on its own.
  answer_.clear();
  secureWipe(outgoing_);
  outgoing_ = "CONNECT " + target_.hostPort + " HTTP/1.1\r\n";
  outgoing_ += "Host: " + target_.hostPort + "\r\n";
  outgoing_ += "Content-Length: 0\r\n";
  outgoing_ += "Proxy-Connection: Keep-Alive\r\n";
  outgoing_ += "Pragma: no-cache\r\n";
  if (!authorization_.empty()) {
    outgoing_ += "Proxy-Authorization: " + authScheme_ + " " + authorization_ + "\r\n";
  }
  outgoing_ += "\r\n";
}

void ProxyTunnel::refuse(TransportCode code) {
  state_ = TunnelState::Refused;
  refusal_ = code;
}

void ProxyTunnel::restartRequest() {
  composeRequest();
  state_ = TunnelState::Sending;
}

void ProxyTunnel::handleAnswer(std::string_view chunk) {
  answer_.append(chunk);
  if (!proxyAnswerComplete(answer_)) {
    // An incomplete answer keeps the state Reading until more arrives, up to kMaxAnswerSize bytes.
    if (answer_.size() > kMaxAnswerSize) {
      refuse(TransportCode::ProxyRefused);
    } else {
      state_ = TunnelState::Reading;
    }
    return;
  }
  const std::string_view statusLine = std::string_view(answer_).substr(0, answer_.find("\r\n"));
  std::vector<std::string> groups;
  // Any other status code, or a reason phrase with characters other than letters and spaces, fails
  // the pattern and refuses.
  if (!statusPattern().fullMatch(statusLine, &groups) || groups.empty()) {
    refuse(TransportCode::ProxyRefused);
    return;
  }
  if (groups[0] == "200") {
    state_ = TunnelState::Open;
    return;
  }
  // A 407 after our credentials went out means they were refused.
  if (!authorization_.empty()) {
    refuse(TransportCode::ProxyCredentialsRefused);
    return;
  }
  // The body of a 407 without Content-Length ends only when the proxy closes: what follows it on
  // this connection could not be told apart from the answer to our next request.
  needsNewConnection_ = !answerKeepsConnection(answer_) || !firstHeaderMatch(answer_, "Content-Length: ([0-9]+)");
  // Only the first Proxy-Authenticate line decides the scheme; a scheme other than Basic or Digest
  // leaves ProxyChallengeUnanswerable.
  const auto scheme = firstHeaderMatch(answer_, "Proxy-Authenticate: ([a-zA-Z]+).*");
  TransportCode answered = TransportCode::ProxyChallengeUnanswerable;
  if (scheme && startsWith(*scheme, "Basic")) {
    answered = answerBasic();
  } else if (scheme && startsWith(*scheme, "Digest")) {
    answered = answerDigest();
  }
  if (answered == TransportCode::Done) {
    restartRequest();
  } else {
    refuse(answered);
  }
}

TransportCode ProxyTunnel::answerBasic() {
  authScheme_ = "Basic";
  if (proxy_.credentials.empty()) return TransportCode::ProxyNoCredentials;
  secureWipe(authorization_);
  // credentials is the user:password text, Base64-encoded as one line.
  authorization_ = base64EncodeLine(proxy_.credentials);
  return TransportCode::Done;
}

TransportCode ProxyTunnel::answerDigest() {
  authScheme_ = "Digest";
  if (proxy_.user.empty()) return TransportCode::ProxyNoCredentials;
  // The capture keeps the scheme word, which digestParameters skips; the target's host:port is the
  // uri the response is computed for.
  const auto challenge = firstHeaderMatch(answer_, "Proxy-Authenticate:(.*)");
  const auto parameters = challenge ? digestParameters(*challenge) : std::nullopt;
  if (!parameters) return TransportCode::ProxyChallengeUnanswerable;
  DigestAnswer answer =
      answerDigestChallenge(*parameters, proxy_.user, proxy_.password, target_.hostPort, digestClientNonce());
  if (answer.code != TransportCode::Done) return answer.code;
  secureWipe(authorization_);
  authorization_ = std::move(answer.authorization);
  return TransportCode::Done;
}

}  // namespace sorvimend

/*
 * Turns a verification request body into a JSON reply. readVerifyRequest checks the body's framing
 * with RequestScanner, parses it and takes out OS, SessionID and VoteID. handle passes the ids to
 * the vote store, which decides whether the check is allowed and returns the stored vote and its
 * container, and then builds the reply text by hand. Every failure becomes the same envelope with
 * an error code and a null result, and the code is returned beside it for the log.
 */
#include "tools/demo-service/verify_method.h"

#include <cstdio>

#include "tools/demo-service/wire.h"
#include "util/base64.h"

namespace sorvimend::demo {
namespace {

bool onlyWhitespace(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

VerifyMethod::Answer failure(std::string_view code) {
  return {"{\"error\":" + jsonQuote(code) + ",\"id\":0,\"result\":null}", std::string(code)};
}

}  // namespace

std::optional<VerifyRequest> readVerifyRequest(std::string_view body) {
  // The scanner finds the end of the root object and refuses deep nesting before the parser
  // sees it; after the object only whitespace may follow.
  RequestScanner scanner;
  // scanner.length() is the byte count of the root object, so whatever follows it, such as a
  // trailing newline, must be whitespace only; a body the scanner does not find complete gives
  // nothing.
  if (scanner.feed(body) != RequestScanner::State::Complete || !onlyWhitespace(body.substr(scanner.length())))
    return std::nullopt;
  auto request = parseRequest(body.substr(0, scanner.length()));
  if (!request || request->method != "Verify") return std::nullopt;
  // Moves the named parameter out of the parsed request; a missing member makes the whole request
  // fail.
  auto take = [&](const char* name, std::string& out) {
    auto it = request->params.find(name);
    if (it == request->params.end()) return false;
    out = std::move(it->second);
    return true;
  };
  VerifyRequest verify;
  if (!take("OS", verify.os) || !take("SessionID", verify.sessionId) || !take("VoteID", verify.voteId))
    return std::nullopt;
  return verify;
}

VerifyMethod::Answer VerifyMethod::handle(std::string_view body) const {
  const auto request = readVerifyRequest(body);
  if (!request) return failure("BAD_REQUEST");
  // A vote whose district has no choices list comes back as Failed before the store spends a
  // check; choices.at below relies on this.
  const VerifyResult result = store_.verify(request->sessionId, request->voteId, [this](const StoredVote& vote) {
    return election_.choices.count(vote.district) > 0;
  });
  switch (result.check) {
    case VerifyCheck::Unknown: return failure(kVerifyUnknown);
    case VerifyCheck::WindowOver: return failure(kVerifyWindowOver);
    case VerifyCheck::Limit: return failure(kVerifyLimit);
    // The problem text goes only to stderr; the client sees nothing beyond INTERNAL_SERVER_ERROR.
    case VerifyCheck::Failed:
      std::fprintf(stderr, "demo-service: verification failed: %s\n", result.problem.c_str());
      return failure("INTERNAL_SERVER_ERROR");
    case VerifyCheck::Allowed: break;
  }
  const StoredVote& vote = result.vote;
  // Members follow the order error, id, result; container and choices list go out as single-line
  // base64 inside JSON strings.
  std::string reply = "{\"error\":null,\"id\":0,\"result\":{\"Type\":\"bdoc\",\"Vote\":";
  reply += jsonQuote(base64EncodeLine(result.container));
  reply += ",\"Qualification\":{\"ocsp\":" + jsonQuote(vote.ocsp) + ",\"tspreg\":" + jsonQuote(vote.tspreg) + "}";
  reply += ",\"ChoicesList\":" + jsonQuote(base64EncodeLine(election_.choices.at(vote.district)));
  reply += ",\"ElectionID\":" + jsonQuote(election_.electionId);
  reply += ",\"VerificationsLeft\":" + std::to_string(result.verificationsLeft) + "}}";
  return {std::move(reply), {}};
}

}  // namespace sorvimend::demo

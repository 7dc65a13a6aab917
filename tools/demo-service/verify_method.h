#pragma once
// RPC.Verify: a second device asks for a vote it has the QR code of (session id and vote id) and
// gets back the stored container, the receipt the service gave for it, the choices of the voter's
// district and the election id, within a window after the vote was cast and a limited number of
// times. The request is the envelope of the other methods; the answer too, with its members in
// the order error, id, result.
//
// Knows nothing of HTTP: the verification listener hands it the request body.

#include <optional>
#include <string>
#include <string_view>

#include "tools/demo-service/election.h"
#include "tools/demo-service/vote_store.h"

namespace sorvimend::demo {

// Error codes of the method, beside BAD_REQUEST and INTERNAL_SERVER_ERROR.
inline constexpr std::string_view kVerifyUnknown = "VERIFY_UNKNOWN";
inline constexpr std::string_view kVerifyWindowOver = "VERIFY_WINDOW_OVER";
inline constexpr std::string_view kVerifyLimit = "VERIFY_LIMIT";

struct VerifyRequest {
  std::string os;
  std::string sessionId;
  std::string voteId;
};

// The body must be one JSON object (only whitespace around it, nesting at most as deep as the
// voting listener allows) with "method" "RPC.Verify" and "params" one object holding the string
// members OS, SessionID and VoteID (others are ignored). Nothing otherwise.
[[nodiscard]] std::optional<VerifyRequest> readVerifyRequest(std::string_view body);

class VerifyMethod {
 public:
  VerifyMethod(const Election& election, VoteStore& store) : election_(election), store_(store) {}

  struct Answer {
    std::string reply;  // the JSON text
    std::string code;   // the error code, empty on success (for the log)
  };
  [[nodiscard]] Answer handle(std::string_view body) const;

 private:
  const Election& election_;
  VoteStore& store_;
};

}  // namespace sorvimend::demo

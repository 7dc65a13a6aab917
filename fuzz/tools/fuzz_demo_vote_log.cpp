// The vote store's reading of the state folder's logs, line by line: any bytes are read or
// skipped without harm, a vote read names only a file of the containers folder, and what is read
// reads back the same from the line the service would write for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/demo-service/vote_store.h"
#include "tools/demo-service/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend::demo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parseVerificationLogLine(input);
  const auto vote = parseVoteLogLine(input);
  if (!vote) return 0;
  if (vote->voteId.empty() || vote->voteId.find_first_of("/.\\") != std::string::npos) std::abort();
  const std::string line = "{\"VoteID\":" + jsonQuote(vote->voteId) + ",\"SessionID\":" + jsonQuote(vote->sessionId) +
                           ",\"District\":" + jsonQuote(vote->district) +
                           voteLogReceiptMembers(vote->castAtMs, vote->ocsp, vote->tspreg) + "}";
  const auto again = parseVoteLogLine(line);
  if (!again || again->voteId != vote->voteId || again->sessionId != vote->sessionId ||
      again->district != vote->district || again->castAtMs != vote->castAtMs || again->ocsp != vote->ocsp ||
      again->tspreg != vote->tspreg)
    std::abort();
  return 0;
}

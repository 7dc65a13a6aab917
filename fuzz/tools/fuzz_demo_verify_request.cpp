// RPC.Verify's reading of a request body: any bytes are taken or refused without harm, and what is
// taken reads back the same once written out again in the envelope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/demo-service/verify_method.h"
#include "tools/demo-service/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend::demo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto request = readVerifyRequest(input);
  if (!request) return 0;
  const std::string again = "{\"method\":\"RPC.Verify\",\"params\":[{\"OS\":" + jsonQuote(request->os) +
                            ",\"SessionID\":" + jsonQuote(request->sessionId) +
                            ",\"VoteID\":" + jsonQuote(request->voteId) + "}],\"id\":0}";
  const auto reread = readVerifyRequest(again);
  if (!reread || reread->os != request->os || reread->sessionId != request->sessionId ||
      reread->voteId != request->voteId)
    std::abort();
  return 0;
}

// The lenient Base64 decoder on arbitrary text. Whatever it yields must survive a round trip
// through the encoder, and can never be longer than three bytes for every four characters. The
// check of a signer's Base64 text lets nothing through that XML would read as markup, and passes
// whatever the encoders write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Bytes decoded = base64Decode(text);
  if (decoded.size() > size / 4 * 3 + 2) std::abort();
  if (base64Decode(base64EncodeLines(decoded)) != decoded) std::abort();
  if (base64Decode(base64EncodeLine(decoded)) != decoded) std::abort();
  if (isBase64Text(text) && text.find_first_of("<>&\"'\r\t ") != std::string_view::npos) std::abort();
  if (!isBase64Text(base64EncodeLines(decoded)) || !isBase64Text(base64EncodeLine(decoded))) std::abort();
  return 0;
}

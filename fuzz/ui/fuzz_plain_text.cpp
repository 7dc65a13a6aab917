// The screen reader's reading of a rich text (the markup reader underneath, entities and the
// collapsing of white space) on arbitrary input: it must end without a fault. Each word of the
// output comes from the input, so the reading never grows beyond a line feed or space per byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/accessibility/plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string plain = sorvimend::accessibility::plainText(text);
  // An entity is at least three bytes and decodes to at most four (U+FFFD for a bad one).
  if (plain.size() > 2 * size + 4) std::abort();
  return 0;
}

#include "ui/views/elided_text.h"

#include <vector>

namespace sorvimend {
namespace {

// Byte offsets at which a character starts, and the end.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
  std::vector<std::size_t> cuts;
  cuts.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    cuts.push_back(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t next = i + 1;
    while (next < i + length && next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    i = next;
  }
  cuts.push_back(text.size());
  return cuts;
}

std::string withEllipsis(std::string_view text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  std::string shown(text.substr(0, length));
  shown.append(kEllipsis);
  return shown;
}

}  // namespace

std::string elidedToWidth(std::string_view text, double room, const std::function<double(std::string_view)>& width) {
  if (width(text) <= room) return std::string(text);
  const std::vector<std::size_t> cuts = characterBoundaries(text);
  // The widest start that fits: fitting only shrinks as the start grows, so halve the range.
  std::size_t fits = 0;  // index into cuts
  std::size_t tooWide = cuts.size() - 1;
  while (tooWide - fits > 1) {
    const std::size_t middle = fits + (tooWide - fits) / 2;
    if (width(withEllipsis(text, cuts[middle])) <= room) {
      fits = middle;
    } else {
      tooWide = middle;
    }
  }
  return withEllipsis(text, cuts[fits]);
}

}  // namespace sorvimend

#pragma once
// Shortening a one-line text to a width: the longest start of it, cut between UTF-8 characters
// and followed by "…", that fits. The width function is given by the caller (the toolkit's text
// measure in the views), so the cutting itself needs no display.

#include <functional>
#include <string>
#include <string_view>

namespace sorvimend {

// The ellipsis, U+2026.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// text itself when width(text) <= room; otherwise a start of text without trailing spaces,
// followed by kEllipsis, as long as it fits, or kEllipsis alone when no start fits. Bytes of a
// broken UTF-8 sequence count as characters of their own.
[[nodiscard]] std::string elidedToWidth(std::string_view text, double room,
                                        const std::function<double(std::string_view)>& width);

}  // namespace sorvimend

/*
 * Case folding and comma-list lookup for HTTP header words, used on proxy answers and Digest qop
 * values.
 */
#include "net/header_words.h"

namespace sorvimend {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Items are checked left to right: for "keep-alive, close" and close, the second item " close" is
// trimmed and matches; an empty list holds one empty item.
bool listHasWord(std::string_view list, std::string_view word) {
  while (true) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && isSpace(item.front())) item.remove_prefix(1);
    while (!item.empty() && isSpace(item.back())) item.remove_suffix(1);
    if (item == word) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace sorvimend

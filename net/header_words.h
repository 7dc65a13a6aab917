#pragma once
// Reading the words of HTTP header values the way the proxy's answers need it: ASCII case folding
// (header names and tokens are ASCII; other bytes stay as they are) and comma-separated lists
// such as "Connection: keep-alive, close" or qop="auth,auth-int".

#include <string>
#include <string_view>

namespace sorvimend {

[[nodiscard]] char lowerAscii(char c);
[[nodiscard]] std::string lowerCase(std::string_view text);

// Whether one item of the comma-separated list, without the spaces and tabs around it, is word
// (compared byte for byte: fold the case first where it does not count).
[[nodiscard]] bool listHasWord(std::string_view list, std::string_view word);

}  // namespace sorvimend

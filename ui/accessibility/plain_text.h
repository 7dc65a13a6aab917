#pragma once
// The words of a text in the program's HTML subset as a screen reader reads them: tags dropped,
// entities decoded, white space collapsed to single spaces, and a line feed wherever the view
// starts a new line or block. The head and its title are not part of the text. Lenient like the
// view itself: any input gives some text, never an error. No toolkit code.

#include <string>
#include <string_view>

namespace sorvimend::accessibility {

[[nodiscard]] std::string plainText(std::string_view markup);

}  // namespace sorvimend::accessibility

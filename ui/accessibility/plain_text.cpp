/*
 * Walks the markup's tokens once and feeds a Collector that holds back spaces and line breaks
 * until the next word, so none lead or trail and runs of them fold into one. Tags switch the head
 * and pre-formatted modes, turn table cells into spaces and block tags into line breaks.
 */
#include "ui/accessibility/plain_text.h"

#include "ui/rich_text_markup.h"

namespace sorvimend::accessibility {
namespace {

using richtext::Token;

bool is(const Token& t, std::string_view name) { return t.text == name; }

bool isHeading(const Token& t) {
  return t.text.size() == 2 && t.text[0] == 'H' && t.text[1] >= '1' && t.text[1] <= '6';
}

// The tags after which the view goes on in a new line.
bool breaksLine(const Token& t) {
  static constexpr std::string_view kBlocks[] = {"BR", "P",  "DIV", "CENTER", "UL", "OL", "DL", "PRE",
                                                 "TABLE", "TR", "LI", "DD",    "DT", "HR"};
  for (std::string_view name : kBlocks) {
    if (is(t, name)) return true;
  }
  return isHeading(t);
}

class Collector {
 public:
  void word(const std::string& text) {
    // A pending break wins over a pending space, and neither is written before the first word:
    // "<P> a" gives "a", not "\na".
    if (pendingBreak_ && !out_.empty()) {
      out_ += '\n';
    } else if (pendingSpace_ && !out_.empty()) {
      out_ += ' ';
    }
    pendingBreak_ = pendingSpace_ = false;
    out_ += text;
  }
  void space() { pendingSpace_ = true; }
  void lineBreak() { pendingBreak_ = true; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool pendingSpace_ = false;
  bool pendingBreak_ = false;
};

}  // namespace

std::string plainText(std::string_view markup) {
  richtext::MarkupReader reader(markup);
  Collector text;
  bool head = false;
  bool pre = false;
  // The current pre flag goes to the reader with every request, so a PRE tag changes how the
  // tokens after it are read.
  for (Token t = reader.next(pre); t.kind != Token::Kind::End; t = reader.next(pre)) {
    switch (t.kind) {
      case Token::Kind::Word:
        if (!head) text.word(t.text);
        break;
      case Token::Kind::Space:
      case Token::Kind::Tab:
        text.space();
        break;
      case Token::Kind::LineFeed:
        // Only pre-formatted text keeps its line feeds.
        text.lineBreak();
        break;
      case Token::Kind::Tag:
        // Words inside HEAD are dropped, but its spaces and breaks still set the pending flags;
        // they only show if a word follows.
        if (is(t, "HEAD")) {
          head = !t.closing;
        } else if (is(t, "TITLE")) {
          if (!t.closing) reader.readUpToTag();
        } else if (is(t, "PRE")) {
          pre = !t.closing;
          text.lineBreak();
        } else if (is(t, "TD") || is(t, "TH")) {
          text.space();
        } else if (breaksLine(t)) {
          text.lineBreak();
        }
        break;
      case Token::Kind::End:
        break;
    }
  }
  return text.take();
}

}  // namespace sorvimend::accessibility

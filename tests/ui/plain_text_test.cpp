// The words a screen reader gets from a rich text: what the view shows, in order, with a line
// feed where the view starts a new line and nothing of the markup itself.
#include <gtest/gtest.h>

#include "ui/accessibility/plain_text.h"

namespace sorvimend::accessibility {
namespace {

struct Case {
  const char* markup;
  const char* plain;
};

TEST(PlainTextTest, ReadsWhatTheViewShows) {
  const Case cases[] = {
      {"", ""},
      {"plain words", "plain words"},
      // Character tags join words; block tags start a new line.
      {"vajutage <b>Jätka</b>.", "vajutage Jätka."},
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"<h1>Title</h1>text<br>more", "Title\ntext\nmore"},
      {"<ul><li>a<li>b</ul>after", "a\nb\nafter"},
      // White space collapses; breaks never pile up or lead.
      {"  a \t\n  b  ", "a b"},
      {"<br><br><p><p>x<br><br>", "x"},
      // Entities decoded; the head and its title are not read.
      {"&lt;1&gt; &amp; &auml;", "<1> & ä"},
      {"<html><head><title>Aken</title></head><body>Sisu</body></html>", "Sisu"},
      // Table cells are separated, rows are lines.
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      // Pre-formatted text keeps its line feeds.
      {"<pre>x\ny</pre>", "x\ny"},
      // Malformed markup reads as well as it can.
      {"a <b unclosed", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plainText(c.markup), c.plain) << c.markup;
  }
}

}  // namespace
}  // namespace sorvimend::accessibility

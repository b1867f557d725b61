// The terminal model the terminal tests read screens with.
#include "support/screen.h"

#include <gtest/gtest.h>

namespace drovan::testing {
namespace {

TEST(Screen, PlaysOutputIntoTheTextAPersonSees) {
  struct Case {
    const char* what;
    std::string tty, text, to_cursor;
  } cases[] = {
      {"a line rewritten in place, its blanks dropped", "\r  packing… 1/2\r              \r  done\r\n", "  done\n", "  done\n"},
      {"an unfinished last line", "ab\r\ncd", "ab\ncd", "ab\ncd"},
      {"a blank drawn as erase and cursor forward", "Password:\x1b[K\x1b[1C", "Password:", "Password: "},
      {"style marks kept where they took effect", "\x1b[32m✔\x1b[0m Logged in\r\n", "\x1b[32m✔\x1b[0m Logged in\n",
       "\x1b[32m✔\x1b[0m Logged in\n"},
      {"a mark before a line feed stays on its line", "\x1b[33m\r\nAsk? \x1b[0m", "\x1b[33m\nAsk?\x1b[0m",
       "\x1b[33m\nAsk? \x1b[0m"},
      {"a mark goes with the cell written over", "\x1b[90mab\x1b[0m\rxyz", "xyz", "xyz"},
      {"an ESC that starts no sequence is a character",
       "\x1b[?25l\x1b\x1b[?25h\x1b[?25l[\x1b[?25h\x1b[?25l1\x1b[?25h\x1b[?25lm\x1b[?25hA", "\x1b[1mA", "\x1b[1mA"},
      {"cursor back, up, to a column", "abc\x1b[2Dx\r\nline\x1b[A\x1b[5Gy", "axc y\nline", "axc y"},
      {"erase to the end of the line and of the display", "abcdef\r\nxyz\x1b[A\x1b[J", "abc\n", "abc"},
      {"erase the whole display", "abc\r\ndef\x1b[2J", "\n", "\n   "},
      {"a sequence cut off at the end", "ab\x1b[3", "ab", "ab"},
  };
  for (const auto& c : cases) {
    Screen screen(c.tty);
    EXPECT_EQ(screen.text(), c.text) << c.what;
    EXPECT_EQ(screen.text_to_cursor(), c.to_cursor) << c.what;
  }
}

}  // namespace
}  // namespace drovan::testing

#pragma once
// What stays on a terminal's screen after a program's output: the text a
// person reads there, for tests that cannot compare the bytes themselves
// (the terminal redraws, or a console in between writes its own sequences).
#include <string>
#include <string_view>
#include <vector>

namespace drovan::testing {

class Screen {
 public:
  explicit Screen(std::string_view tty);

  // The screen's lines joined by "\n", blanks at their ends dropped. The
  // colour and style sequences that reached the terminal stay in the text
  // where they took effect, so that coloured text reads as it was written.
  std::string text() const;
  // The same up to the cursor, blanks before it kept: what has been shown
  // when a person starts to type an answer ("Password: ").
  std::string text_to_cursor() const;

 private:
  struct Cell {
    std::string marks;  // style sequences that took effect here
    std::string ch;     // one code point; empty where nothing was written
  };
  using Row = std::vector<Cell>;

  Cell& cell_at_cursor();
  void place_pending_marks();
  void control_sequence(std::string_view params, char final, std::string_view whole);
  static std::string render(const Row& row, std::size_t end, bool keep_blanks);

  std::vector<Row> rows_{Row()};
  std::size_t row_ = 0, column_ = 0;
  std::string pending_marks_;  // received since the last character written
};

// Screen(tty).text(): what stays on a terminal's screen after this output.
std::string screen_of(const std::string& tty);

}  // namespace drovan::testing

// A small terminal model: it plays a terminal's output into a grid of cells
// and reads the grid back as text.
//
// - Each printed code point fills the cell under the cursor and moves the
//   cursor one cell right (every character is taken as one column wide).
//   The grid has no width and no height: nothing wraps or scrolls, and an
//   absolute position counts from the first line. Tests give their terminal
//   room enough that this is what a person would see.
// - "\r" returns to the start of the line, "\n" starts a new line (the
//   terminal's own output processing adds the "\r"), "\b" steps back.
// - Control sequences (ESC [ parameters final): cursor up, down, forward,
//   back, to a column, to a position (A B C D G H f); erase in the line and
//   in the display (K J). Colour and style sequences (m) are not drawn but
//   kept as marks on the cell of the next character printed; marks that no
//   character follows stay on the cell where the cursor then is. A mark
//   goes when its cell is written over or erased. Other sequences (cursor
//   visibility, modes) change nothing on the screen and are dropped.
// - An ESC that does not start a control sequence is a character: wine's
//   console, which does not interpret a program's escape sequences, keeps
//   the ESC as a character of its own and sends it on as one.
#include "support/screen.h"

#include <algorithm>
#include <charconv>

namespace drovan::testing {
namespace {

bool is_blank(const std::string& ch) { return ch.empty() || ch == " "; }

// The numbers of a parameter string ("12;3"), an empty one as 0.
std::vector<std::size_t> numbers(std::string_view params) {
  std::vector<std::size_t> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = params.find(';', start);
    std::string_view part = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t n = 0;
    std::from_chars(part.data(), part.data() + part.size(), n);
    out.push_back(n);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

Screen::Screen(std::string_view tty) {
  for (std::size_t i = 0; i < tty.size();) {
    char c = tty[i];
    if (c == '\x1b' && i + 1 < tty.size() && tty[i + 1] == '[') {
      // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final
      // byte 0x40-0x7E; a sequence cut off at the end is dropped.
      std::size_t j = i + 2;
      while (j < tty.size() && tty[j] >= 0x30 && tty[j] <= 0x3f) ++j;
      std::size_t params_end = j;
      while (j < tty.size() && tty[j] >= 0x20 && tty[j] <= 0x2f) ++j;
      if (j >= tty.size()) break;
      if (tty[j] >= 0x40 && tty[j] <= 0x7e && params_end == j)
        control_sequence(tty.substr(i + 2, params_end - i - 2), tty[j], tty.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '\r' || c == '\n' || c == '\b') {
      place_pending_marks();
      if (c == '\r') {
        column_ = 0;
      } else if (c == '\b') {
        if (column_ > 0) --column_;
      } else {
        column_ = 0;
        if (++row_ == rows_.size()) rows_.emplace_back();
      }
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < tty.size() && (static_cast<unsigned char>(tty[i + n]) & 0xC0) == 0x80) ++n;
    Cell& cell = cell_at_cursor();
    cell.marks = std::move(pending_marks_);
    cell.ch = tty.substr(i, n);
    pending_marks_.clear();
    ++column_;
    i += n;
  }
}

Screen::Cell& Screen::cell_at_cursor() {
  Row& row = rows_[row_];
  if (row.size() <= column_) row.resize(column_ + 1);
  return row[column_];
}

void Screen::place_pending_marks() {
  if (pending_marks_.empty()) return;
  cell_at_cursor().marks += pending_marks_;
  pending_marks_.clear();
}

void Screen::control_sequence(std::string_view params, char final, std::string_view whole) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // a private sequence ("?25l")
  if (final == 'm') {
    pending_marks_ += whole;
    return;
  }
  std::vector<std::size_t> n = numbers(params);
  std::size_t count = std::max<std::size_t>(n[0], 1);
  Row& row = rows_[row_];
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'G':
    case 'H':
    case 'f':
      place_pending_marks();
      if (final == 'A') row_ -= std::min(row_, count);
      if (final == 'B') row_ += count;
      if (final == 'C') column_ += count;
      if (final == 'D') column_ -= std::min(column_, count);
      if (final == 'G') column_ = count - 1;
      if (final == 'H' || final == 'f') {
        row_ = count - 1;
        column_ = n.size() > 1 ? std::max<std::size_t>(n[1], 1) - 1 : 0;
      }
      if (rows_.size() <= row_) rows_.resize(row_ + 1);
      break;
    case 'K':
      if (n[0] == 0) row.resize(std::min(row.size(), column_));
      if (n[0] == 1)
        for (std::size_t i = 0; i <= column_ && i < row.size(); ++i) row[i] = Cell();
      if (n[0] == 2) row.clear();
      break;
    case 'J':
      if (n[0] == 0) {
        row.resize(std::min(row.size(), column_));
        for (std::size_t r = row_ + 1; r < rows_.size(); ++r) rows_[r].clear();
      }
      if (n[0] == 1) {
        for (std::size_t r = 0; r < row_; ++r) rows_[r].clear();
        for (std::size_t i = 0; i <= column_ && i < row.size(); ++i) row[i] = Cell();
      }
      if (n[0] == 2 || n[0] == 3)
        for (Row& r : rows_) r.clear();
      break;
    default:
      break;
  }
}

// The first `end` cells of a row as text: with their blanks, or without
// those that nothing follows (their marks stay).
std::string Screen::render(const Row& row, std::size_t end, bool keep_blanks) {
  std::size_t last = 0;  // one past the last cell that shows a character
  for (std::size_t i = 0; i < std::min(end, row.size()); ++i)
    if (!is_blank(row[i].ch)) last = i + 1;
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    const Cell* cell = i < row.size() ? &row[i] : nullptr;
    if (cell != nullptr) out += cell->marks;
    if (i < last || keep_blanks) out += cell != nullptr && !cell->ch.empty() ? cell->ch : " ";
  }
  return out;
}

std::string Screen::text() const {
  Screen settled = *this;
  settled.place_pending_marks();
  std::string out;
  for (std::size_t r = 0; r < settled.rows_.size(); ++r) {
    if (r > 0) out += '\n';
    out += render(settled.rows_[r], settled.rows_[r].size(), false);
  }
  return out;
}

std::string Screen::text_to_cursor() const {
  std::string out;
  for (std::size_t r = 0; r < row_; ++r) out += render(rows_[r], rows_[r].size(), false) + '\n';
  return out + render(rows_[row_], column_, true) + pending_marks_;
}

std::string screen_of(const std::string& tty) { return Screen(tty).text(); }

}  // namespace drovan::testing

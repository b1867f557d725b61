#pragma once
// The only way commands print. Results go to standard output (one JSON
// document in JSON mode, text otherwise); notes, questions and the failure
// report go to standard error. Colour is decided at every call.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace drovan {

enum class OutputMode { Text, Json };

namespace style {
inline constexpr std::string_view kBold = "1";
inline constexpr std::string_view kRed = "31";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kCyan = "36";
inline constexpr std::string_view kGrey = "90";
}  // namespace style

// True in text mode when standard output is a terminal and NO_COLOR is absent.
bool colour_allowed(OutputMode mode);
std::string paint(OutputMode mode, std::string_view style, std::string_view text);

// Two-space JSON, sorted keys, raw UTF-8 (invalid bytes replaced).
std::string pretty_json(const nlohmann::json& doc);
std::string compact_json(const nlohmann::json& doc);

// A terminal acts on control characters, so text from outside (a service's
// message, the names and addresses in its answers) is shown with each C0 and
// C1 control, DEL and byte that is not UTF-8 written as an escape (\x1b,
// \u{9b}); line feed and tab stay. With Painted::Yes the style sequences that
// paint() writes stay too. Text results, notes and the failure report pass
// through it whenever text mode is bound for a terminal.
enum class Painted { No, Yes };
std::string escape_controls(std::string_view text, Painted painted = Painted::No);

// JSON mode prints `doc`; text mode builds the text (which is not built in
// JSON mode) and prints it unless it is empty.
void print_result(OutputMode mode, const nlohmann::json& doc, const std::function<std::string()>& text);
inline void print_result(OutputMode mode, const nlohmann::json& doc, const std::string& text) {
  print_result(mode, doc, [&] { return text; });
}
void print_note(OutputMode mode, std::string_view text);
// Asks on standard error and reads one trimmed line from standard input;
// throws when standard input is not a terminal.
std::string prompt_line(std::string_view prompt);
void report_failure(const Error& error, OutputMode mode);

// A line on standard error that shows how far long work has got, redrawn in
// place. It is live only in text mode when standard error is a terminal;
// otherwise it draws nothing, so logs and JSON runs see just the notes. At
// most ten draws a second: the work can report as often as it likes. It is
// drawn with a carriage return and overwritten with spaces, never with
// escape sequences, so that it obeys the same colour rules as a note.
class StatusLine {
 public:
  explicit StatusLine(OutputMode mode);
  // Clears a line still shown (the work failed): nothing of it stays.
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool live() const { return live_; }
  // Draws `text` in place of the previous one, unless the last draw was
  // less than a tenth of a second ago. The text is built only when drawn.
  void show(const std::function<std::string()>& text);
  // Removes the live line and prints `note` with print_note in its place.
  void finish(std::string_view note);

 private:
  void draw(std::string_view text);
  void clear();

  OutputMode mode_;
  bool live_ = false;
  std::size_t shown_width_ = 0;  // columns of the line on screen, 0: none
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace drovan

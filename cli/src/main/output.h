#pragma once
// The only way commands print. Results go to standard output (one JSON
// document in JSON mode, text otherwise); notes, questions and the failure
// report go to standard error. Colour is decided at every call.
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

}  // namespace drovan

#pragma once
// Line input that the generic prompts cannot give: a hidden answer typed at
// the terminal, and a raw line of standard input.
#include <string>
#include <string_view>

namespace drovan::platform {

// Writes `prompt` to the controlling terminal itself and reads one line from
// it with echo off; echo comes back afterwards, also when the program is
// interrupted meanwhile. Returns the line without its line ending. Throws the
// terminal's failure.
std::string read_hidden_line(std::string_view prompt);

// One line of standard input without its "\n"; the empty string at the end
// of input. Throws "reading standard input" with the system's error.
std::string read_stdin_line();

}  // namespace drovan::platform

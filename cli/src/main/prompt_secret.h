#pragma once
#include <string>
#include <string_view>

namespace drovan {

// Asks for a secret. At a terminal the question and the (unechoed) answer go
// through the terminal device itself, never standard output or error;
// without one, one line of standard input is the answer, its trailing
// carriage returns and line feeds removed, so a secret can be piped in.
std::string prompt_secret(std::string_view prompt);

}  // namespace drovan

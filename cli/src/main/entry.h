#pragma once
#include <string>
#include <vector>

namespace drovan {

// One run of the program: parse, refresh the skill, run one command, report.
// `args` are the arguments after the program's name, as the system gave
// them (not checked for UTF-8 here). Returns the exit status.
int run(std::vector<std::string> args);

}  // namespace drovan

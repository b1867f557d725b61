#pragma once

namespace drovan {

// One run of the program: parse, refresh the skill, run one command, report.
// Returns the exit status.
int run(int argc, char** argv);

}  // namespace drovan

// What a test program running on Windows can use of process.h: facts about
// the build. Running programs at a terminal stays with the Linux tests,
// which start drovan.exe under wine themselves.
#include "support/process.h"

namespace drovan::testing {

std::string source_dir() { return DROVAN_SOURCE_DIR; }

}  // namespace drovan::testing

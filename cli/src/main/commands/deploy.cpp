#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_deploy(const Context&, const cmd::Deploy&) { throw Error("`deploy` is not available in this build yet"); }

}  // namespace drovan

#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_keys(const Context&, const cmd::Keys&) { throw Error("`keys` is not available in this build yet"); }

}  // namespace drovan

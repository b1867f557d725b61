#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_install(const Context&, const cmd::Install&) { throw Error("`install` is not available in this build yet"); }

}  // namespace drovan

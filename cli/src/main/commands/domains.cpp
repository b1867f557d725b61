#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_domains(const Context&, const cmd::Domains&) { throw Error("`domains` is not available in this build yet"); }

}  // namespace drovan

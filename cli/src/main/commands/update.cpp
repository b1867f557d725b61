#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_update(const Context&, const cmd::Update&) { throw Error("`update` is not available in this build yet"); }

}  // namespace drovan

#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_list(const Context&, const cmd::List&) { throw Error("`list` is not available in this build yet"); }
void run_history(const Context&, const cmd::History&) { throw Error("`history` is not available in this build yet"); }
void run_rollback(const Context&, const cmd::Rollback&) { throw Error("`rollback` is not available in this build yet"); }
void run_teardown(const Context&, const cmd::Teardown&) { throw Error("`teardown` is not available in this build yet"); }
void run_download(const Context&, const cmd::Download&) { throw Error("`download` is not available in this build yet"); }

}  // namespace drovan

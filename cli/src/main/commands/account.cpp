#include "main/commands.h"

namespace drovan {

// Not built yet: fail plainly rather than pretend.
void run_login(const Context&, const cmd::Login&) { throw Error("`login` is not available in this build yet"); }
void run_signup(const Context&, const cmd::Signup&) { throw Error("`signup` is not available in this build yet"); }
void run_logout(const Context&, const cmd::Logout&) { throw Error("`logout` is not available in this build yet"); }
void run_whoami(const Context&, const cmd::Whoami&) { throw Error("`whoami` is not available in this build yet"); }
void run_token(const Context&, const cmd::Token&) { throw Error("`token` is not available in this build yet"); }

}  // namespace drovan

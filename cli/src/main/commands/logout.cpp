#include "api/settings.h"
#include "main/command.h"

namespace drovan {
namespace cmd {
struct Logout {};
}  // namespace cmd

namespace {

void run_logout(const Context& ctx, const cmd::Logout&) {
  // Only forgotten here: the service is not asked to revoke the token.
  clear_login();
  print_result(ctx.mode, {{"loggedOut", true}}, paint(ctx.mode, style::kGreen, "Logged out."));
}

}  // namespace

extern const CommandSpec logout_command = command<cmd::Logout>("logout", "Log out").runs(run_logout);

}  // namespace drovan

#include "api/settings.h"
#include "common/error.h"
#include "main/command.h"

namespace drovan {
namespace cmd {
struct Token {};
}  // namespace cmd

namespace {

void run_token(const Context& ctx, const cmd::Token&) {
  auto token = resolve_token();
  if (!token) throw Error("Not logged in. Run `drovan login` first");
  print_result(ctx.mode, {{"token", *token}}, *token);
}

}  // namespace

extern const CommandSpec token_command =
    command<cmd::Token>("token", "Print the saved token, for DROVAN_TOKEN in CI").runs(run_token);

}  // namespace drovan

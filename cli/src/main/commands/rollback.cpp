#include <cstdint>
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "main/command.h"

namespace drovan {
namespace cmd {
struct Rollback {
  std::string project;
  std::optional<std::int64_t> version;
};
}  // namespace cmd

namespace {

void run_rollback(const Context& ctx, const cmd::Rollback& args) {
  ApiClient client = require_login(ctx.api_url);
  std::int64_t live = rollback(client, args.project, args.version);
  print_result(ctx.mode, {{"project", args.project}, {"version", live}}, [&] {
    return paint(ctx.mode, style::kGreen, "✔") + " Rolled back " + args.project + " to v" + std::to_string(live);
  });
}

}  // namespace

extern const CommandSpec rollback_command =
    command<cmd::Rollback>("rollback", "Roll back to the previous deployment, or to a given version")
        .positional("PROJECT", &cmd::Rollback::project)
        .option("-v,--version", "VERSION", &cmd::Rollback::version, "Version to roll back to")
        .runs(run_rollback);

}  // namespace drovan

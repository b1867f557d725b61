#include <cstdio>
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "common/error.h"
#include "base/platform.h"
#include "main/command.h"

namespace drovan {
namespace cmd {
struct Teardown {
  std::string project;
  bool yes = false;
};
}  // namespace cmd

namespace {

void run_teardown(const Context& ctx, const cmd::Teardown& args) {
  ApiClient client = require_login(ctx.api_url);
  if (!args.yes) {
    if (ctx.mode == OutputMode::Json || !platform::is_terminal(platform::Stream::In))
      throw Error("Refusing to tear down " + args.project + " without --yes");
    std::string answer = prompt_line(paint(
        ctx.mode, style::kYellow,
        "\nTear down " + paint(ctx.mode, style::kBold, args.project) + "? This cannot be undone. [y/N] "));
    if (answer != "y" && answer != "Y") {
      std::fputs("Aborted.\n", stderr);
      return;
    }
  }
  delete_project(client, args.project);
  print_result(ctx.mode, {{"deleted", true}, {"project", args.project}}, [&] {
    return paint(ctx.mode, style::kGreen, "✔") + " " + args.project + " has been torn down.";
  });
}

}  // namespace

extern const CommandSpec teardown_command =
    command<cmd::Teardown>("teardown", "Remove a project and all its deployments")
        .positional("PROJECT", &cmd::Teardown::project)
        .flag("-y,--yes", &cmd::Teardown::yes, "Skip the confirmation prompt (required when not on a terminal)")
        .runs(run_teardown);

}  // namespace drovan

#include "api/endpoints.h"
#include "main/command.h"
#include "main/commands/sign_in.h"

namespace drovan {
namespace cmd {
struct Login {
  std::optional<std::string> email, password;
};
}  // namespace cmd

namespace {

constexpr Entrance kLogin{"Password: ", "Logged in", login};

void run_login(const Context& ctx, const cmd::Login& args) { sign_in(ctx, args.email, args.password, kLogin); }

}  // namespace

extern const CommandSpec login_command =
    command<cmd::Login>("login", "Log in to your Drovan account (saves the server URL with the token)")
        .option("-e,--email", "EMAIL", &cmd::Login::email, "")
        .option("-p,--password", "PASSWORD", &cmd::Login::password,
                "Prefer typing it at the prompt, or DROVAN_PASSWORD; flags end up in shell history")
        .runs(run_login);

}  // namespace drovan

#include "api/client.h"
#include "api/endpoints.h"
#include "api/settings.h"
#include "main/command.h"

namespace drovan {
namespace cmd {
struct Whoami {};
}  // namespace cmd

namespace {

void run_whoami(const Context& ctx, const cmd::Whoami&) {
  if (!resolve_token()) {
    std::string api_url = resolve_api_url(ctx.api_url);
    print_result(ctx.mode, {{"apiUrl", api_url}, {"loggedIn", false}},
                 paint(ctx.mode, style::kYellow, "Not logged in. Run: drovan login"));
    return;
  }
  ApiClient client = require_login(ctx.api_url);
  User user = whoami(client);
  nlohmann::json doc = {{"apiUrl", client.api_url()}, {"email", user.email}, {"loggedIn", true}, {"role", user.role}};
  print_result(ctx.mode, doc, [&] {
    std::string admin = user.role == "admin" ? paint(ctx.mode, style::kGrey, " (admin)") : "";
    return user.email + admin + "\n" + paint(ctx.mode, style::kGrey, client.api_url());
  });
}

}  // namespace

extern const CommandSpec whoami_command =
    command<cmd::Whoami>("whoami", "Show the current user and server").runs(run_whoami);

}  // namespace drovan

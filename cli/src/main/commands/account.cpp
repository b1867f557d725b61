#include "api/client.h"
#include "api/endpoints.h"
#include "api/settings.h"
#include "base/platform.h"
#include "base/text.h"
#include "main/commands.h"
#include "main/prompt_secret.h"

namespace drovan {
namespace {

using Credentials = Session (*)(ApiClient&, const std::string&, const std::string&);

struct Entrance {
  std::string_view password_prompt;
  std::string_view message;
  Credentials call;
};

constexpr Entrance kLogin{"Password: ", "Logged in", login};
constexpr Entrance kSignup{"Password (min 8 chars): ", "Account created. Logged in", register_account};

std::string password(const std::optional<std::string>& flag, std::string_view prompt) {
  if (flag) return *flag;
  if (auto env = platform::env_text("DROVAN_PASSWORD"); env && !env->empty()) return *env;
  return prompt_secret(prompt);
}

// The server URL a login records: the one given for it, never the default.
// A blank DROVAN_API_URL was not used for the request, so it is not kept.
std::optional<std::string> url_to_remember(const std::optional<std::string>& flag) {
  if (flag) return flag;
  if (auto env = platform::env_text("DROVAN_API_URL"); env && !text::is_blank(*env)) return env;
  return std::nullopt;
}

// A JSON body can only carry UTF-8: anything else would be sent with
// replacement characters, so that different passwords became one.
void refuse_invalid_utf8(const std::optional<std::string>& flag, std::string_view option) {
  if (flag && !text::is_valid_utf8(*flag)) throw Error(std::string(option) + " is not valid UTF-8 text");
}

void enter(const Context& ctx, const std::optional<std::string>& email_flag,
           const std::optional<std::string>& password_flag, const Entrance& entrance) {
  std::string api_url = resolve_api_url(ctx.api_url);
  refuse_invalid_utf8(email_flag, "--email");
  refuse_invalid_utf8(password_flag, "--password");
  std::string email = email_flag ? *email_flag : prompt_line("Email: ");
  std::string secret = password(password_flag, entrance.password_prompt);

  ApiClient client(api_url, std::nullopt);
  Session session = entrance.call(client, email, secret);
  save_login(session.token, session.user.email, url_to_remember(ctx.api_url));

  nlohmann::json doc = {{"apiUrl", api_url}, {"email", session.user.email}, {"role", session.user.role}};
  print_result(ctx.mode, doc, [&] {
    return paint(ctx.mode, style::kGreen, "✔") + " " + std::string(entrance.message) + " as " +
           paint(ctx.mode, style::kBold, session.user.email) + " on " + api_url;
  });
}

}  // namespace

void run_login(const Context& ctx, const cmd::Login& args) { enter(ctx, args.email, args.password, kLogin); }

void run_signup(const Context& ctx, const cmd::Signup& args) { enter(ctx, args.email, args.password, kSignup); }

void run_logout(const Context& ctx, const cmd::Logout&) {
  // Only forgotten here: the service is not asked to revoke the token.
  clear_login();
  print_result(ctx.mode, {{"loggedOut", true}}, paint(ctx.mode, style::kGreen, "Logged out."));
}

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

void run_token(const Context& ctx, const cmd::Token&) {
  auto token = resolve_token();
  if (!token) throw Error("Not logged in. Run `drovan login` first");
  print_result(ctx.mode, {{"token", *token}}, *token);
}

}  // namespace drovan

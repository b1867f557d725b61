#include "api/endpoints.h"
#include "main/command.h"
#include "main/commands/sign_in.h"

namespace drovan {
namespace cmd {
struct Signup {
  std::optional<std::string> email, password;
};
}  // namespace cmd

namespace {

constexpr Entrance kSignup{"Password (min 8 chars): ", "Account created. Logged in", register_account};

void run_signup(const Context& ctx, const cmd::Signup& args) { sign_in(ctx, args.email, args.password, kSignup); }

}  // namespace

extern const CommandSpec signup_command = command<cmd::Signup>("signup", "Create a new account (and log in)")
                                              .option("-e,--email", "EMAIL", &cmd::Signup::email, "")
                                              .option("-p,--password", "PASSWORD", &cmd::Signup::password, "")
                                              .runs(run_signup);

}  // namespace drovan

#pragma once
// The flow login and signup share; each names its own service call, password
// prompt and success message.
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "main/command.h"

namespace drovan {

struct Entrance {
  std::string_view password_prompt;
  std::string_view message;
  Session (*call)(ApiClient&, const std::string& email, const std::string& password);
};

// The password to sign in with: the flag's, else DROVAN_PASSWORD when it
// is set, not empty and text, else the answer to `prompt` (prompt_secret).
std::string login_password(const std::optional<std::string>& flag, std::string_view prompt);

void sign_in(const Context& ctx, const std::optional<std::string>& email_flag,
             const std::optional<std::string>& password_flag, const Entrance& entrance);

}  // namespace drovan

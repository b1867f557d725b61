#pragma once
// One handler per command. A handler prints its result through the output
// layer and throws Error on failure; the entry reports it.
#include <optional>
#include <string>

#include "main/cli.h"
#include "main/output.h"

namespace drovan {

struct Context {
  OutputMode mode = OutputMode::Text;
  std::optional<std::string> api_url;  // the global --api-url, as typed
};

void run_login(const Context& ctx, const cmd::Login& args);
void run_signup(const Context& ctx, const cmd::Signup& args);
void run_logout(const Context& ctx, const cmd::Logout& args);
void run_whoami(const Context& ctx, const cmd::Whoami& args);
void run_token(const Context& ctx, const cmd::Token& args);
void run_deploy(const Context& ctx, const cmd::Deploy& args);
void run_list(const Context& ctx, const cmd::List& args);
void run_history(const Context& ctx, const cmd::History& args);
void run_rollback(const Context& ctx, const cmd::Rollback& args);
void run_teardown(const Context& ctx, const cmd::Teardown& args);
void run_download(const Context& ctx, const cmd::Download& args);
void run_domains(const Context& ctx, const cmd::Domains& args);
void run_keys(const Context& ctx, const cmd::Keys& args);
void run_install(const Context& ctx, const cmd::Install& args);
void run_update(const Context& ctx, const cmd::Update& args);

}  // namespace drovan

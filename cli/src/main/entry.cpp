#include "main/entry.h"

#include <iostream>
#include <string>
#include <vector>

#include "base/overloaded.h"
#include "main/cli.h"
#include "main/commands.h"
#include "main/output.h"
#include "skill/skill.h"

namespace drovan {
namespace {

void dispatch(const Context& ctx, const Command& command) {
  // clang-format off
  std::visit(overloaded{
      [&](const cmd::Login& c)    { run_login(ctx, c); },
      [&](const cmd::Signup& c)   { run_signup(ctx, c); },
      [&](const cmd::Logout& c)   { run_logout(ctx, c); },
      [&](const cmd::Whoami& c)   { run_whoami(ctx, c); },
      [&](const cmd::Token& c)    { run_token(ctx, c); },
      [&](const cmd::Deploy& c)   { run_deploy(ctx, c); },
      [&](const cmd::List& c)     { run_list(ctx, c); },
      [&](const cmd::History& c)  { run_history(ctx, c); },
      [&](const cmd::Rollback& c) { run_rollback(ctx, c); },
      [&](const cmd::Teardown& c) { run_teardown(ctx, c); },
      [&](const cmd::Download& c) { run_download(ctx, c); },
      [&](const cmd::Domains& c)  { run_domains(ctx, c); },
      [&](const cmd::Keys& c)     { run_keys(ctx, c); },
      [&](const cmd::Install& c)  { run_install(ctx, c); },
      [&](const cmd::Update& c)   { run_update(ctx, c); },
  }, command);
  // clang-format on
}

bool refreshes_skill(const Command& command) {
  return !std::holds_alternative<cmd::Install>(command) && !std::holds_alternative<cmd::Update>(command);
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseOutcome parsed = parse_command_line(args, std::cout, std::cerr);
  if (!parsed.cli) return parsed.exit_status;
  const Cli& cli = *parsed.cli;
  Context ctx{cli.json ? OutputMode::Json : OutputMode::Text, cli.api_url};

  if (refreshes_skill(cli.command)) {
    if (auto installed = refresh_skill()) {
      std::string labels;
      for (const auto& skill : *installed) labels += (labels.empty() ? "" : ", ") + skill.agent;
      print_note(ctx.mode, "Installed the /drovan AI skill for " + labels + " (DROVAN_NO_SKILL=1 skips this)");
    }
  }

  try {
    dispatch(ctx, cli.command);
    return 0;
  } catch (const Error& e) {
    report_failure(e, ctx.mode);
  } catch (const std::exception& e) {
    // Not a failure any command meant to raise; still one clean report.
    report_failure(Error(e.what()), ctx.mode);
  }
  return 1;
}

}  // namespace drovan

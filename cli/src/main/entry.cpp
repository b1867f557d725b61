#include "main/entry.h"

#include <iostream>
#include <string>
#include <vector>

#include "main/cli.h"
#include "main/command.h"
#include "main/output.h"
#include "skill/skill.h"

namespace drovan {

int run(std::vector<std::string> args) {
  ParseOutcome parsed = parse_command_line(args, std::cout, std::cerr);
  if (!parsed.cli) return parsed.exit_status;
  const Cli& cli = *parsed.cli;
  Context ctx{cli.json ? OutputMode::Json : OutputMode::Text, cli.api_url};

  if (cli.command.spec().refreshes_skill) {
    if (auto installed = refresh_skill()) {
      std::string labels;
      for (const auto& skill : *installed) labels += (labels.empty() ? "" : ", ") + skill.agent;
      print_note(ctx.mode, "Installed the /drovan AI skill for " + labels + " (DROVAN_NO_SKILL=1 skips this)");
    }
  }

  try {
    cli.command.run(ctx);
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

#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "api/records.h"
#include "main/command.h"
#include "main/timestamp.h"

namespace drovan {
namespace cmd {
struct History {
  std::string project;
};
}  // namespace cmd

namespace {

std::string deployment_line(OutputMode mode, const Deployment& d) {
  std::string s = "  v" + std::to_string(d.version) + "  " + std::to_string(d.file_count) + " files  " +
                  paint(mode, style::kGrey, format_timestamp(d.created_at));
  if (d.has_source_code) s += paint(mode, style::kGrey, " +src");
  if (d.is_active) s += paint(mode, style::kGreen, " ← active");
  return s + "\n";
}

void run_history(const Context& ctx, const cmd::History& args) {
  ApiClient client = require_login(ctx.api_url);
  std::vector<Deployment> deployments = list_deployments(client, args.project);
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& d : deployments) doc.push_back(to_json(d));
  print_result(ctx.mode, doc, [&] {
    std::string text;
    for (const auto& d : deployments) text += deployment_line(ctx.mode, d);
    return text;
  });
}

}  // namespace

extern const CommandSpec history_command =
    command<cmd::History>("history", "Show deployment history for a project")
        .positional("PROJECT", &cmd::History::project)
        .runs(run_history);

}  // namespace drovan

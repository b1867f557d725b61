#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "api/records.h"
#include "main/command.h"
#include "main/timestamp.h"

namespace drovan {
namespace cmd {
struct List {};
}  // namespace cmd

namespace {

std::string project_entry(OutputMode mode, const Project& p) {
  std::string details = p.version ? "v" + std::to_string(*p.version) : "-";
  details += " · ";
  details += p.file_count ? std::to_string(*p.file_count) + " files" : "-";
  details += " · ";
  details += p.deployed_at ? format_timestamp(*p.deployed_at) : "never deployed";
  std::string s = "  " + paint(mode, style::kCyan, paint(mode, style::kBold, p.name)) + "  " +
                  paint(mode, style::kGrey, details) + "\n";
  if (p.url) s += "    " + paint(mode, style::kGrey, "↳ " + *p.url) + "\n";
  if (p.suspended_reason) s += "    " + paint(mode, style::kYellow, "suspended: " + *p.suspended_reason) + "\n";
  return s;
}

void run_list(const Context& ctx, const cmd::List&) {
  ApiClient client = require_login(ctx.api_url);
  std::vector<Project> projects = list_projects(client);
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& p : projects) doc.push_back(to_json(p));
  print_result(ctx.mode, doc, [&] {
    if (projects.empty()) return paint(ctx.mode, style::kYellow, "No projects yet. Deploy one with: drovan deploy");
    std::string text;
    for (const auto& p : projects) text += project_entry(ctx.mode, p);
    return text;
  });
}

}  // namespace

extern const CommandSpec list_command =
    command<cmd::List>("list", "List your projects").second_name("ls").runs(run_list);

}  // namespace drovan

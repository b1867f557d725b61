// list, history, rollback, teardown, download: one service call each, plus
// their printing.
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "api/records.h"
#include "common/error.h"
#include "common/fs.h"
#include "base/platform.h"
#include "base/text.h"
#include "main/commands.h"
#include "main/timestamp.h"

namespace drovan {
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

std::string deployment_line(OutputMode mode, const Deployment& d) {
  std::string s = "  v" + std::to_string(d.version) + "  " + std::to_string(d.file_count) + " files  " +
                  paint(mode, style::kGrey, format_timestamp(d.created_at));
  if (d.has_source_code) s += paint(mode, style::kGrey, " +src");
  if (d.is_active) s += paint(mode, style::kGreen, " ← active");
  return s + "\n";
}

}  // namespace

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

void run_rollback(const Context& ctx, const cmd::Rollback& args) {
  ApiClient client = require_login(ctx.api_url);
  std::int64_t live = rollback(client, args.project, args.version);
  print_result(ctx.mode, {{"project", args.project}, {"version", live}}, [&] {
    return paint(ctx.mode, style::kGreen, "✔") + " Rolled back " + args.project + " to v" + std::to_string(live);
  });
}

void run_teardown(const Context& ctx, const cmd::Teardown& args) {
  ApiClient client = require_login(ctx.api_url);
  if (!args.yes) {
    if (ctx.mode == OutputMode::Json || !platform::is_terminal(platform::Stream::In))
      throw Error("Refusing to tear down " + args.project + " without --yes");
    std::string answer = prompt_line(paint(
        ctx.mode, style::kYellow,
        "\nTear down " + paint(ctx.mode, style::kBold, args.project) + "? This cannot be undone. [y/N] "));
    if (answer != "y" && answer != "Y") {
      std::fputs("Aborted.\n", stderr);
      return;
    }
  }
  delete_project(client, args.project);
  print_result(ctx.mode, {{"deleted", true}, {"project", args.project}}, [&] {
    return paint(ctx.mode, style::kGreen, "✔") + " " + args.project + " has been torn down.";
  });
}

void run_download(const Context& ctx, const cmd::Download& args) {
  ApiClient client = require_login(ctx.api_url);
  std::string kind = args.source ? "source" : "web";
  print_note(ctx.mode, "Downloading " + kind + " files of " + args.project + "…");
  Download file = download(client, args.project, kind, args.version);
  std::filesystem::path dir = fs::path_from_text(args.out.value_or("."));
  if (auto ec = fs::make_directories(dir)) throw os_error(ec.value());
  std::filesystem::path path = dir / fs::path_from_text(file.file_name.value_or(args.project + "-" + kind + ".zip"));
  // Written beside the target and renamed into place: a failed write never
  // leaves a truncated zip or destroys an earlier file of that name.
  fs::write_file_atomic(path, file.bytes, 0644);
  std::string shown = text::to_utf8_lossy(fs::path_text(path));
  print_result(ctx.mode,
               {{"bytes", file.bytes.size()}, {"path", shown}, {"project", args.project}, {"type", kind}},
               [&] { return paint(ctx.mode, style::kGreen, "✔") + " Saved to " + shown; });
}

}  // namespace drovan

// The deploy command: select a directory's files, then either list them
// (dry run, entirely local) or pack and upload them.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "api/client.h"
#include "api/endpoints.h"
#include "api/records.h"
#include "common/error.h"
#include "common/fs.h"
#include "base/platform.h"
#include "base/text.h"
#include "main/command.h"
#include "main/deploy_display.h"
#include "main/project_name.h"
#include "packer/site_archive.h"
#include "packer/site_files.h"

namespace drovan {
namespace cmd {
struct Deploy {
  std::optional<std::string> dir;
  std::optional<std::string> project;
  bool dry_run = false;
};
}  // namespace cmd

namespace {

std::filesystem::path canonical_directory(const std::string& dir) {
  // An empty path names no directory (the library would call it an invalid
  // argument).
  if (dir.empty()) throw Error("Directory not found", os_error(ENOENT));
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(fs::path_from_text(dir), ec);
  if (ec) throw Error("Directory not found", Error(ec.message()));
  auto status = std::filesystem::status(canonical, ec);
  if (ec) throw Error("Directory not found", Error(ec.message()));
  if (!std::filesystem::is_directory(status))
    throw Error("Not a directory: " + text::to_utf8_lossy(fs::path_text(canonical)));
  return canonical;
}

// The list is moved into the document rather than copied: with a large site
// it is most of the run's memory.
void print_dry_run(OutputMode mode, const std::string& dir, const std::string& project,
                   std::vector<std::string> files) {
  nlohmann::json doc = nlohmann::json::object();
  if (mode == OutputMode::Json) doc = {{"dir", dir}, {"files", std::move(files)}, {"project", project}};
  print_result(mode, doc, [&] {
    std::string out = "Would deploy " + std::to_string(files.size()) + " files from " + dir + " as " +
                      paint(mode, style::kBold, project) + ":";
    for (const auto& f : files) out += "\n  " + f;
    return out;
  });
}

// The labels are padded so that every value starts in column 12.
std::string deployed_text(OutputMode mode, const DeployResult& r) {
  auto row = [&](std::string_view label, std::string_view gap, const std::string& value) {
    return "  " + paint(mode, style::kBold, label) + std::string(gap) + value + "\n";
  };
  return paint(mode, style::kGreen, "✔") + " Deployed!\n\n" + row("Project", "  ", r.project) +
         row("Version", "  ", std::to_string(r.version)) +
         row("Files", "    ", std::to_string(r.files) + (r.has_source_code ? " (source code kept)" : "")) +
         row("URL", "      ", paint(mode, style::kCyan, r.url));
}

}  // namespace

void run_deploy(const Context& ctx, const cmd::Deploy& args) {
  std::filesystem::path canonical = canonical_directory(args.dir.value_or("."));
  std::string dir = text::to_utf8_lossy(fs::path_text(canonical));
  std::string project =
      sanitize_project_name(args.project ? *args.project : text::to_utf8_lossy(fs::path_text(canonical.filename())));
  std::vector<std::string> files = packer::collect_site_files(canonical);
  if (args.dry_run) {
    print_dry_run(ctx.mode, dir, project, std::move(files));
    return;
  }

  ApiClient client = require_login(ctx.api_url);
  if (files.empty())
    throw Error("Nothing to deploy: " + dir + " has no files (after .drovanignore and the default excludes)");
  std::string shown = text::to_utf8_lossy(shown_directory(fs::path_text(canonical), platform::current_dir()));
  print_note(ctx.mode, "Deploying " + shown + " → " + project);
  ByteBuffer archive = packer::build_site_archive(canonical, files);
  print_note(ctx.mode,
             "  packed " + std::to_string(files.size()) + " files (" + format_mebibytes(archive.size()) + " MB)");
  print_note(ctx.mode, "  uploading…");
  DeployResult result = upload(client, project, archive.view());
  print_result(ctx.mode, to_json(result), [&] { return deployed_text(ctx.mode, result); });
}

extern const CommandSpec deploy_command =
    command<cmd::Deploy>("deploy", "Deploy a directory (defaults to the current directory)")
        .positional("DIR", &cmd::Deploy::dir)
        .option("-p,--project", "PROJECT", &cmd::Deploy::project, "Project name (defaults to the directory name)")
        .flag("--dry-run", &cmd::Deploy::dry_run, "List the files that would be uploaded, without uploading")
        .runs(run_deploy);

}  // namespace drovan

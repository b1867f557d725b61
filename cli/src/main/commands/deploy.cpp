// The deploy command: select a directory's files, then either list them
// (dry run, entirely local) or pack and upload them.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "base/error.h"
#include "base/platform.h"
#include "base/text.h"
#include "main/commands.h"
#include "main/deploy_display.h"
#include "main/project_name.h"
#include "packer/site_archive.h"
#include "packer/site_files.h"

namespace drovan {
namespace {

std::filesystem::path canonical_directory(const std::string& dir) {
  // An empty path names no directory (the library would call it an invalid
  // argument).
  if (dir.empty()) throw Error("Directory not found", os_error(ENOENT));
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
  if (ec) throw Error("Directory not found", Error(ec.message()));
  struct stat st;
  if (::stat(canonical.c_str(), &st) != 0) throw Error("Directory not found", os_error(errno));
  if (!S_ISDIR(st.st_mode)) throw Error("Not a directory: " + text::to_utf8_lossy(canonical.native()));
  return canonical;
}

void print_dry_run(OutputMode mode, const std::string& dir, const std::string& project,
                   const std::vector<std::string>& files) {
  nlohmann::json doc = {{"dir", dir}, {"files", files}, {"project", project}};
  print_result(mode, doc, [&] {
    std::string out = "Would deploy " + std::to_string(files.size()) + " files from " + dir + " as " +
                      paint(mode, style::kBold, project) + ":";
    for (const auto& f : files) out += "\n  " + f;
    return out;
  });
}

}  // namespace

void run_deploy(const Context& ctx, const cmd::Deploy& args) {
  std::filesystem::path canonical = canonical_directory(args.dir.value_or("."));
  std::string dir = text::to_utf8_lossy(canonical.native());
  std::string project =
      sanitize_project_name(args.project ? *args.project : text::to_utf8_lossy(canonical.filename().native()));
  std::vector<std::string> files = packer::collect_site_files(canonical);
  if (args.dry_run) {
    print_dry_run(ctx.mode, dir, project, files);
    return;
  }
  throw Error("uploading is not available in this build yet");
}

}  // namespace drovan

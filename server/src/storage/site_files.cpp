#include "storage/site_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "common/error.h"

namespace drovan::server {

SiteFiles::SiteFiles(fsys::path data_dir) : data_dir_(std::move(data_dir)) {
  make_dirs(data_dir_, 0700);
  make_dirs(data_dir_ / "sites", 0755);
  make_dirs(data_dir_ / "tmp", 0700);
}

fsys::path SiteFiles::version_dir(std::int64_t project_id, std::int64_t version) const {
  return data_dir_ / "sites" / std::to_string(project_id) / std::to_string(version);
}
fsys::path SiteFiles::web_dir(std::int64_t p, std::int64_t v) const { return version_dir(p, v) / "web"; }
fsys::path SiteFiles::manifest_file(std::int64_t p, std::int64_t v) const { return version_dir(p, v) / "manifest.tsv"; }
fsys::path SiteFiles::source_zip(std::int64_t p, std::int64_t v) const { return version_dir(p, v) / "source.zip"; }

fsys::path SiteFiles::scratch(std::string_view prefix) const { return unique_child(data_dir_ / "tmp", prefix); }

void SiteFiles::install_version(const fsys::path& prepared, std::int64_t project_id, std::int64_t version) const {
  fsys::path target = version_dir(project_id, version);
  make_dirs(target.parent_path(), 0755);
  std::error_code ec;
  if (fsys::exists(target, ec)) discard(target);
  if (std::rename(prepared.c_str(), target.c_str()) != 0)
    throw os_error("moving " + prepared.string() + " to " + target.string(), errno);
  // The version is recorded as live right after this; its folder's entry
  // should be on disk by then.
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

void SiteFiles::remove_version(std::int64_t project_id, std::int64_t version) const {
  discard(version_dir(project_id, version));
}

void SiteFiles::remove_project(std::int64_t project_id) const {
  discard(data_dir_ / "sites" / std::to_string(project_id));
}

void SiteFiles::discard(const fsys::path& p) const {
  fsys::path trash = scratch("trash-");
  if (std::rename(p.c_str(), trash.c_str()) == 0) remove_quietly(trash);
  else remove_quietly(p);
}

void SiteFiles::clean_up(const std::vector<std::pair<std::int64_t, std::int64_t>>& known) const {
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(data_dir_ / "tmp", ec)) remove_quietly(entry.path());
  std::set<std::pair<std::string, std::string>> keep;
  for (const auto& [p, v] : known) keep.emplace(std::to_string(p), std::to_string(v));
  for (const auto& project : fsys::directory_iterator(data_dir_ / "sites", ec)) {
    bool any = false;
    for (const auto& version : fsys::directory_iterator(project.path(), ec)) {
      if (keep.count({project.path().filename().string(), version.path().filename().string()})) any = true;
      else remove_quietly(version.path());
    }
    if (!any) remove_quietly(project.path());
  }
}

}  // namespace drovan::server

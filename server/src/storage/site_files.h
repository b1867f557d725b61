#pragma once
// Where the service keeps files inside its data folder:
//   drovan.db                    the database
//   sites/<project id>/<version>/web/…          the served files
//   sites/<project id>/<version>/manifest.tsv   their list
//   sites/<project id>/<version>/source.zip     the kept upload, if any
//   tmp/                         uploads and unpacking in progress
// A version folder is complete before it is moved into sites/ (one rename),
// and folders are removed by first moving them into tmp/, so sites/ never
// shows a half-written or half-deleted version.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/files.h"

namespace drovan::server {

class SiteFiles {
 public:
  explicit SiteFiles(fsys::path data_dir);

  const fsys::path& data_dir() const { return data_dir_; }
  fsys::path database_file() const { return data_dir_ / "drovan.db"; }
  fsys::path version_dir(std::int64_t project_id, std::int64_t version) const;
  fsys::path web_dir(std::int64_t project_id, std::int64_t version) const;
  fsys::path manifest_file(std::int64_t project_id, std::int64_t version) const;
  fsys::path source_zip(std::int64_t project_id, std::int64_t version) const;

  // A fresh name under tmp/.
  fsys::path scratch(std::string_view prefix) const;
  // Moves a prepared version folder into place (replacing a stray one left
  // by a crash). Throws on failure.
  void install_version(const fsys::path& prepared, std::int64_t project_id, std::int64_t version) const;
  void remove_version(std::int64_t project_id, std::int64_t version) const;
  void remove_project(std::int64_t project_id) const;

  // At start-up: empties tmp/ and removes version folders the database does
  // not know (left by a crash between the move and the commit).
  void clean_up(const std::vector<std::pair<std::int64_t, std::int64_t>>& known) const;

 private:
  void discard(const fsys::path& p) const;

  fsys::path data_dir_;
};

}  // namespace drovan::server

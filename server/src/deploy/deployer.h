#pragma once
// Turns an uploaded archive into a project's new live version: plan,
// unpack into a scratch folder, refuse an upload identical to the live
// version, then record it and move the folder into place in one
// transaction. Versions past the limit are dropped, oldest first.
#include <cstdint>
#include <filesystem>
#include <string>

#include "deploy/limits.h"
#include "storage/site_files.h"
#include "storage/store.h"

namespace drovan::server {

struct DeployOutcome {
  std::string project;
  std::int64_t version = 0;
  std::int64_t files = 0;
  bool has_source = false;
};

class Deployer {
 public:
  Deployer(Store& store, const SiteFiles& files, Limits limits) : store_(store), files_(files), limits_(limits) {}

  const Limits& limits() const { return limits_; }
  // 409 when another account owns the name; used before the upload is read.
  void check_owner(const User& user, const std::string& project) const;
  // The upload (a file under tmp/) is moved away or left for the caller to
  // remove. Throws HttpError for every refusal; nothing is stored then.
  DeployOutcome deploy(const User& user, const std::string& project, const std::filesystem::path& upload);

 private:
  Store& store_;
  const SiteFiles& files_;
  Limits limits_;
};

}  // namespace drovan::server

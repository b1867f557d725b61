#pragma once
// The self-updater's release feed: a folder of the operator's choosing
// served read-only under /cli/ (latest.json, SHA256SUMS, the executables,
// and release sub-folders). Files are read on each request, so a release
// can be dropped in while the service runs.
#include <filesystem>
#include <optional>
#include <string>

#include "http/message.h"

namespace drovan::server {

class ReleaseFeed {
 public:
  explicit ReleaseFeed(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}
  // `rel` is the request path after "/cli/".
  void serve(http::Response& res, const std::string& rel) const;

 private:
  std::optional<std::filesystem::path> dir_;
};

}  // namespace drovan::server

#pragma once
// File-system helpers of the service: its data directories, scratch paths
// that remove themselves, and removal that never throws (used on clean-up
// paths). Descriptors, whole writes and errno texts come from common/.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/fd.h"

namespace drovan::server {

namespace fsys = std::filesystem;

// Creates `dir` and its missing ancestors with `mode`; throws "creating
// <the directory that failed>: <reason>".
void make_dirs(const fsys::path& dir, unsigned mode = 0755);

// Removes a file or a whole tree, ignoring every failure.
void remove_quietly(const fsys::path& p);

// `dir` / (prefix + 16 random hex digits): a name nobody else uses.
fsys::path unique_child(const fsys::path& dir, std::string_view prefix);

// A path removed (with everything below it) when the owner goes away,
// unless release() was called.
class ScratchPath {
 public:
  explicit ScratchPath(fsys::path p) : path_(std::move(p)) {}
  ~ScratchPath() {
    if (!path_.empty()) remove_quietly(path_);
  }
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;
  const fsys::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fsys::path path_;
};

}  // namespace drovan::server

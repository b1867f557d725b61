#pragma once
// File-system helpers of the service: descriptors that close themselves,
// scratch paths that remove themselves, and directory removal that never
// throws (used on clean-up paths).
#include <filesystem>
#include <string>
#include <string_view>

namespace drovan::server {

namespace fsys = std::filesystem;

// Creates `dir` and its missing ancestors with `mode`; throws on failure.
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

// An open file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes all of `data`; false (errno set) on failure.
bool write_all(int fd, const void* data, std::size_t n);

// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace drovan::server

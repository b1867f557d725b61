#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/crypto.h"

namespace drovan::server {

void make_dirs(const fsys::path& dir, unsigned mode) {
  std::error_code ec;
  if (fsys::is_directory(dir, ec)) return;
  if (dir.has_parent_path() && dir.parent_path() != dir) make_dirs(dir.parent_path(), mode);
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
    throw std::runtime_error("creating " + dir.string() + ": " + errno_text(errno));
  if (!fsys::is_directory(dir, ec)) throw std::runtime_error("creating " + dir.string() + ": not a directory");
}

void remove_quietly(const fsys::path& p) {
  std::error_code ec;
  fsys::remove_all(p, ec);
}

fsys::path unique_child(const fsys::path& dir, std::string_view prefix) {
  return dir / (std::string(prefix) + to_hex(random_bytes(8)));
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace drovan::server

// Descriptors of the C runtime (_open, _wopen): what a POSIX descriptor is
// on the other build, so code that holds an int descriptor is shared.
#include <io.h>

#include <cerrno>

#include "common/fd.h"

namespace drovan {

Fd::~Fd() {
  if (fd_ >= 0) ::_close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  int rc = ::_close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // _write takes an unsigned int count.
    unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
    int n = ::_write(fd, data.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace drovan

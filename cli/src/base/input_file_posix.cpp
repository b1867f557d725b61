#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/input_file.h"

namespace drovan::fs {

std::expected<InputFile, Error> InputFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK only matters for a pipe, which would otherwise block in open;
  // it is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error(errno));
  InputFile file{Fd(fd)};
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error("not a regular file"));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::size_t InputFile::read(std::span<char> buf) {
  std::size_t filled = 0;
  while (filled < buf.size()) {
    ssize_t n = ::read(fd_.get(), buf.data() + filled, buf.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace drovan::fs

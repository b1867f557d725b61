#pragma once
// An open file descriptor that closes itself, and writing a whole buffer to
// one. The descriptor is the POSIX kind; other systems get their own fd_*.cpp.
#include <string_view>

namespace drovan {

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
  // Closes now and reports what close said: 0, or the errno value (a late
  // write error can surface only here).
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `data`, resuming after interruptions and short writes;
// false (errno set) on failure.
bool write_all(int fd, std::string_view data);

}  // namespace drovan

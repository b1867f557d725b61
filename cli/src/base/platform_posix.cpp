#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/platform.h"
#include "base/text.h"

namespace drovan::platform {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_text(const char* name) {
  auto v = env(name);
  if (v && !text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool is_terminal(Stream stream) {
  int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

std::optional<std::string> current_dir() {
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string executable_path() {
  std::vector<char> buf(PATH_MAX);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) throw os_error(errno);
  return std::string(buf.data(), static_cast<size_t>(n));
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace drovan::platform

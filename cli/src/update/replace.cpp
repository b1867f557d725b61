#include "update/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/error.h"
#include "base/platform.h"

namespace drovan::update {

std::filesystem::path old_executable_path(const std::filesystem::path& exe) {
  std::filesystem::path old = exe;
  old.replace_extension("old.exe");
  return old;
}

namespace {

// Writes the whole file, executable by everyone who could run the old one.
// The name is predictable and the folder may be shared: whatever stands
// there (a link planted by another user, say) is removed, and the file is
// created anew, never opened through a link, so the bytes and the mode can
// only land on a new regular file of our own. `created` tells the caller
// whether it may remove the name again.
int write_new_file(const std::filesystem::path& path, std::string_view bytes, bool& created) {
  created = false;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return errno;
  created = true;
  struct stat st {};
  if (int failed = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EEXIST) {
    ::close(fd);
    return failed;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The mode given to open() is narrowed by the umask; make sure it can run.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

void replace_executable(const std::filesystem::path& exe, std::string_view bytes) {
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty()) throw Error("executable has no directory");
  std::filesystem::path tmp = dir / (".drovan-update-" + std::to_string(platform::process_id()));
  bool created = false;
  if (int err = write_new_file(tmp, bytes, created)) {
    if (created) ::unlink(tmp.c_str());
    throw os_error("cannot write to " + dir.string() +
                       " (reinstall with install.sh, or run the update with permission to change it)",
                   err);
  }
  std::filesystem::path old = old_executable_path(exe);
  ::unlink(old.c_str());  // normally the copy the previous update left; failure is fine
  if (::rename(exe.c_str(), old.c_str()) != 0) throw os_error("moving the running executable aside", errno);
  if (::rename(tmp.c_str(), exe.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw os_error("replacing " + exe.string(), err);
  }
}

}  // namespace drovan::update

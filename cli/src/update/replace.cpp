#include "update/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/platform.h"
#include "common/error.h"
#include "common/fd.h"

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
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
  if (!fd) return errno;
  created = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EEXIST;
  if (!write_all(fd.get(), bytes)) return errno;
  // The mode given to open() is narrowed by the umask; make sure it can run.
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0) return errno;
  return fd.close();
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

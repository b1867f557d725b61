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
int write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!fd) return errno;
  if (!write_all(fd.get(), bytes)) return errno;
  // An existing temporary file keeps its old mode; make sure it can run.
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

}  // namespace

void replace_executable(const std::filesystem::path& exe, std::string_view bytes) {
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty()) throw Error("executable has no directory");
  std::filesystem::path tmp = dir / (".drovan-update-" + std::to_string(platform::process_id()));
  if (int err = write_new_file(tmp, bytes)) {
    ::unlink(tmp.c_str());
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

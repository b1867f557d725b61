#include "update/replace.h"

#include "base/platform.h"
#include "common/error.h"
#include "common/fs.h"

namespace drovan::update {

std::filesystem::path old_executable_path(const std::filesystem::path& exe) {
  std::filesystem::path old = exe;
  old.replace_extension("old.exe");
  return old;
}

void replace_executable(const std::filesystem::path& exe, std::string_view bytes) {
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty()) throw Error("executable has no directory");
  std::filesystem::path tmp = dir / (".drovan-update-" + std::to_string(platform::process_id()));
  // Executable by everyone who could run the old one. The name is
  // predictable and the folder may be shared: write_new_file removes
  // whatever stands there and creates the file anew, never through a link.
  bool created = false;
  if (int err = fs::write_new_file(tmp, bytes, 0755, created)) {
    if (created) fs::remove_file(tmp);
    throw os_error("cannot write to " + fs::path_text(dir) +
                       " (reinstall with install.sh, or run the update with permission to change it)",
                   err);
  }
  std::filesystem::path old = old_executable_path(exe);
  // Normally the copy the previous update left, which no longer runs;
  // failure is fine.
  fs::remove_file(old);
  // A running program's file cannot be overwritten or deleted on Windows,
  // but it can be renamed: the process goes on running from the old name.
  if (int err = fs::rename_file(exe, old)) throw os_error("moving the running executable aside", err);
  if (int err = fs::rename_file(tmp, exe)) {
    fs::remove_file(tmp);
    throw os_error("replacing " + fs::path_text(exe), err);
  }
}

}  // namespace drovan::update

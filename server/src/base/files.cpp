#include "base/files.h"

#include <system_error>

#include "base/crypto.h"
#include "common/fs.h"

namespace drovan::server {

void make_dirs(const fsys::path& dir, unsigned mode) {
  fsys::path failed;
  std::error_code ec = fs::make_directories(dir, mode, &failed);
  if (!ec) return;
  if (ec == std::errc::not_a_directory) throw Error("creating " + failed.string() + ": not a directory");
  throw os_error("creating " + failed.string(), ec.value());
}

void remove_quietly(const fsys::path& p) {
  std::error_code ec;
  fsys::remove_all(p, ec);
}

fsys::path unique_child(const fsys::path& dir, std::string_view prefix) {
  return dir / (std::string(prefix) + to_hex(random_bytes(8)));
}

}  // namespace drovan::server

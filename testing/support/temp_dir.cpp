// The platform-neutral part of the temporary directories; making, removing,
// reading and writing are in temp_dir_<platform>.cpp.
#include "support/temp_dir.h"

namespace drovan::testing {

// Joined as text: on Windows a relative name such as "a:b" would otherwise be
// taken for one on drive A:.
std::filesystem::path TempDir::operator/(std::string_view rel) const {
  if (rel.empty()) return path_;
  return std::filesystem::path(path_.native() + std::filesystem::path::preferred_separator + path_of(rel).native());
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view content) const {
  auto p = *this / rel;
  make_directories(p.parent_path());
  write_file(p, content);
  return p;
}

std::string TempDir::read(std::string_view rel) const { return read_file(*this / rel); }

}  // namespace drovan::testing

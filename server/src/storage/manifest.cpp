#include "storage/manifest.h"

#include <fcntl.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/error.h"
#include "common/fd.h"

namespace drovan::server {

void write_manifest(const std::filesystem::path& file, const Manifest& m) {
  std::string text;
  for (const ManifestEntry& e : m.files)
    text += e.sha256 + '\t' + std::to_string(e.size) + '\t' + e.path + '\n';
  // Through a descriptor rather than a stream, which would lose the
  // system's reason (a full disk is answered apart from other failures).
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) throw os_error("writing " + file.string(), errno);
  int err = write_all(fd.get(), text) ? 0 : errno;
  if (int closed = fd.close(); err == 0) err = closed;
  if (err != 0) throw os_error("writing " + file.string(), err);
}

std::optional<Manifest> read_manifest(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Manifest m;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) return std::nullopt;
    ManifestEntry e;
    e.sha256 = line.substr(0, a);
    try {
      e.size = std::stoull(line.substr(a + 1, b - a - 1));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    e.path = line.substr(b + 1);
    m.files.push_back(std::move(e));
  }
  return m;
}

}  // namespace drovan::server

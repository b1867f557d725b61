#include "storage/manifest.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/error.h"

namespace drovan::server {

void write_manifest(const std::filesystem::path& file, const Manifest& m) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const ManifestEntry& e : m.files) out << e.sha256 << '\t' << e.size << '\t' << e.path << '\n';
  out.flush();
  if (!out) throw Error("writing " + file.string() + " failed");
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

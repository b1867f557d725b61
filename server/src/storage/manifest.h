#pragma once
// The list of a version's served files with their sizes and SHA-256
// digests, written beside the files at deploy time. It answers "is there
// such a file" and gives each file its ETag without touching the disk
// again. One line per file: digest, tab, size, tab, path (entry names
// hold no control characters, so tabs and line feeds cannot occur in them).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace drovan::server {

struct ManifestEntry {
  std::string path;    // relative, "/"-separated
  std::uint64_t size = 0;
  std::string sha256;  // hex
};

struct Manifest {
  std::vector<ManifestEntry> files;  // sorted by path
};

void write_manifest(const std::filesystem::path& file, const Manifest& m);
// Nothing when the file is missing or damaged.
std::optional<Manifest> read_manifest(const std::filesystem::path& file);

}  // namespace drovan::server

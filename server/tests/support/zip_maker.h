#pragma once
// Builds ZIP archives byte by byte for the tests, so that any entry name,
// size field or attribute can be exactly what a test needs, including the
// hostile ones a well-behaved writer would refuse. By default the layout is
// the one the drovan client uploads: Deflate, a ZIP64 extra field on every
// entry, 0xFFFFFFFF in the 32-bit size fields, no data descriptors.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drovan::server::testing {

struct ZipEntrySpec {
  std::string name;
  std::string data;
  std::uint32_t external_attributes = 0x81A40000;  // a regular file, 0644
  bool deflate = true;
  bool zip64 = true;
  // The unpacked size written into the headers, when it should lie.
  std::optional<std::uint64_t> declared_size;
  std::uint16_t flags = 0;  // extra general purpose bits (1: encrypted)
};

// `zip64_end` adds the ZIP64 end record and its locator, as writers do for
// archives past the 16/32-bit limits (and some always do); `comment` is the
// archive comment.
std::string build_zip(const std::vector<ZipEntrySpec>& entries, bool zip64_end = false,
                      const std::string& comment = "");

// The common case: these files, with the client's layout.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files);

// Reads an archive back into (name, content) pairs, in archive order,
// through libzip.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& archive);

}  // namespace drovan::server::testing

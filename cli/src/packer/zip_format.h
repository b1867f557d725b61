#pragma once
// The records of a zip archive as this program writes them: every entry
// Deflate-compressed, dated 1980-01-01 00:00, a regular file with mode 0644,
// and carrying its sizes in a ZIP64 extra field.
#include <cstdint>
#include <string>
#include <string_view>

namespace drovan::packer::zip {

inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kMax16 = 0xFFFF;

struct EntryRecord {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t offset = 0;  // of the entry's local header
};

// Size of the local header written for a name of `name_size` bytes.
std::size_t local_header_size(std::size_t name_size);
// The local header; its CRC and sizes may be placeholders, completed later
// with local_header_sums().
std::string local_header(const EntryRecord& entry);
// Where within the local header the CRC and the 64-bit sizes sit, and their
// bytes: the patch that completes a header written before its data.
struct HeaderPatch {
  std::size_t crc_at;
  std::string crc;
  std::size_t sizes_at;
  std::string sizes;
};
HeaderPatch local_header_sums(const EntryRecord& entry);

std::string central_header(const EntryRecord& entry);

// The end records for a central directory of `entries` headers, `size` bytes
// long, starting at `offset`: the ZIP64 record and its locator when a value
// does not fit the classic record, then the classic end record.
std::string end_records(std::uint64_t entries, std::uint64_t offset, std::uint64_t size);

// Throws when the name cannot be stored.
void check_name(std::string_view name);

}  // namespace drovan::packer::zip

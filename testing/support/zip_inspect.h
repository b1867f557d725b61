#pragma once
// Reads back a zip archive field by field, independently of the writer, so
// that tests can check its layout and contents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovan::testing {

struct ZipEntryFields {
  // Central directory header.
  std::string name;
  std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc32 = 0, compressed_size32 = 0, size32 = 0, external_attributes = 0, offset32 = 0;
  std::string extra;  // raw extra field
  // The ZIP64 extra field's values.
  std::uint64_t size = 0, compressed_size = 0, offset = 0;
  // Local header.
  std::uint16_t local_version_needed = 0, local_flags = 0, local_method = 0, local_time = 0, local_date = 0;
  std::uint32_t local_crc32 = 0, local_compressed_size32 = 0, local_size32 = 0;
  std::string local_extra;
  std::uint64_t local_size = 0, local_compressed_size = 0;
  std::string data;  // the raw compressed bytes
};

struct ZipFields {
  std::vector<ZipEntryFields> entries;
  bool zip64_end = false;
  std::uint16_t end_count = 0;
  std::uint32_t end_directory_size = 0, end_directory_offset = 0;
};

// Throws std::runtime_error when the bytes are not an archive of the
// expected shape.
ZipFields inspect_zip(std::string_view archive);

// Inflates a raw Deflate stream.
std::string inflate_raw(std::string_view deflated);

}  // namespace drovan::testing

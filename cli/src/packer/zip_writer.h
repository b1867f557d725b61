#pragma once
// Writes a zip archive into a memory buffer, one Deflate entry after the
// other.
//
// An entry can be written in two ways with the same bytes as a result:
// streamed (begin_entry, the compressed data appended to buffer(), then
// end_entry with its sums) or whole (add_entry with data compressed
// elsewhere, for example on another thread).
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "packer/deflate.h"
#include "packer/zip_format.h"

namespace drovan::packer {

class ZipWriter {
 public:
  explicit ZipWriter(ByteBuffer& out) : out_(out) {}

  // Writes the entry's local header. Throws when the name cannot be stored.
  void begin_entry(std::string_view name);
  // Where the open entry's raw Deflate data goes.
  ByteBuffer& buffer() { return out_; }
  // Completes the open entry's header with the sums of the data appended
  // since begin_entry.
  void end_entry(const DeflatedSums& sums);

  void add_entry(std::string_view name, const DeflatedSums& sums, std::string_view compressed);

  // Writes the central directory and the end records.
  void finish();

 private:
  ByteBuffer& out_;
  std::vector<zip::EntryRecord> entries_;
  bool open_ = false;
};

}  // namespace drovan::packer

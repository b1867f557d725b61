#pragma once
// The deploy archive: the selected files packed into one zip in memory.
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "packer/deflate.h"

namespace drovan::packer {

// Packs the listed files (relative to `dir`, "/"-separated) into a zip
// archive, one Deflate entry per file in list order. The same names with
// the same contents always give the same bytes. Throws "reading <name>"
// (the system's error as cause) for a file that cannot be opened, and the
// system's error when reading fails part-way.
ByteBuffer build_site_archive(const std::filesystem::path& dir, const std::vector<std::string>& files);

// Streams one file through `deflater` into `out`, returning its sums.
DeflatedSums deflate_file(const std::filesystem::path& dir, const std::string& name, Deflater& deflater,
                          ByteBuffer& out);

}  // namespace drovan::packer

#pragma once
// The deploy archive: the selected files packed into one zip in memory.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_buffer.h"

namespace drovan::packer {

// Told after each entry is written, on the calling thread and in list
// order: the entries written so far and the number of listed files.
using PackProgress = std::function<void(std::size_t done, std::size_t total)>;

// Packs the listed files (relative to `dir`, "/"-separated) into a zip
// archive, one Deflate entry per file in list order. The same names with
// the same contents always give the same bytes, whatever the number of
// `workers` compressing them (0: one per core). Throws "reading <name>"
// (the system's error as cause) for a file that cannot be opened, and the
// system's error when reading fails part-way; with several such files, the
// first in list order is the one reported.
ByteBuffer build_site_archive(const std::filesystem::path& dir, const std::vector<std::string>& files,
                              const PackProgress& progress = {}, unsigned workers = 0);

}  // namespace drovan::packer

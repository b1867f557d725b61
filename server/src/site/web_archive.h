#pragma once
// Packs the served files of one version into a ZIP file, for downloads.
#include <cstdint>
#include <filesystem>

#include "storage/manifest.h"

namespace drovan::server {

// Throws drovan::Error when the archive cannot be written.
void write_web_archive(const Manifest& files, const std::filesystem::path& web_dir,
                       const std::filesystem::path& dest, std::int64_t mtime);

}  // namespace drovan::server

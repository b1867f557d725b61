#pragma once
// Unpacks the served entries of a planned archive into a fresh folder,
// trusting none of the archive's own numbers: every byte written is
// counted against the entry's declared size and the unpacked limit, so an
// archive that lies about its sizes (a ZIP bomb) stops at the limit.
#include <filesystem>

#include "deploy/archive_plan.h"
#include "storage/manifest.h"

namespace drovan::server {

struct ExtractedSite {
  Manifest manifest;
  std::uint64_t bytes = 0;
};

// `web_dir` must not exist yet. Refuses a damaged entry (invalid) and an
// archive past a limit (too_large); the caller removes the folder then.
ExtractedSite extract_site(const ZipReader& zip, const ArchivePlan& plan, const std::filesystem::path& web_dir,
                           const Limits& limits);

// Identifies an upload's content (served files by digest, other entries by
// CRC and size) so that an identical re-upload can be recognised.
std::string upload_digest(const ArchivePlan& plan, const Manifest& served);

}  // namespace drovan::server

#pragma once
// The service's limits on what one deploy may bring.
#include <cstddef>
#include <cstdint>

namespace drovan::server {

struct Limits {
  std::uint64_t max_upload_bytes = 95ull << 20;     // the uploaded archive
  std::uint64_t max_unpacked_bytes = 512ull << 20;  // all entries, unpacked
  std::uint64_t max_files = 20000;                  // entries of the archive
  std::size_t keep_versions = 30;                   // per project, oldest dropped first
};

}  // namespace drovan::server

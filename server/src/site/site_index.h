#pragma once
// The served files of one version, indexed for lookups by path and by
// folder, loaded from the version's manifest once and shared by all
// requests. Versions never change after they are published, so an index
// stays valid for as long as its version exists.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "storage/manifest.h"
#include "storage/site_files.h"

namespace drovan::server {

struct SiteIndex {
  std::unordered_map<std::string, ManifestEntry> files;
  std::unordered_set<std::string> folders;  // "" is the root

  const ManifestEntry* find(const std::string& path) const {
    auto it = files.find(path);
    return it == files.end() ? nullptr : &it->second;
  }
};

SiteIndex index_manifest(const Manifest& m);

class SiteIndexCache {
 public:
  explicit SiteIndexCache(const SiteFiles& files) : files_(files) {}
  // Nothing when the version's manifest cannot be read (removed meanwhile).
  std::shared_ptr<const SiteIndex> get(std::int64_t project_id, std::int64_t version);

 private:
  static constexpr std::size_t kMaxEntries = 256;
  const SiteFiles& files_;
  std::mutex mutex_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<const SiteIndex>> cache_;
};

}  // namespace drovan::server

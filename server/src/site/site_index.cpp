#include "site/site_index.h"

namespace drovan::server {

SiteIndex index_manifest(const Manifest& m) {
  SiteIndex index;
  index.folders.insert("");
  for (const ManifestEntry& e : m.files) {
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1))
      index.folders.insert(e.path.substr(0, slash));
    index.files.emplace(e.path, e);
  }
  return index;
}

std::shared_ptr<const SiteIndex> SiteIndexCache::get(std::int64_t project_id, std::int64_t version) {
  auto key = std::make_pair(project_id, version);
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  std::optional<Manifest> m = read_manifest(files_.manifest_file(project_id, version));
  if (!m) return nullptr;
  auto index = std::make_shared<const SiteIndex>(index_manifest(*m));
  std::lock_guard lock(mutex_);
  if (cache_.size() >= kMaxEntries) cache_.clear();
  cache_[key] = index;
  return index;
}

}  // namespace drovan::server

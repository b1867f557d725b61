#include "storage/publication.h"

#include <stdexcept>

namespace drovan::server {

std::expected<Publication, ClaimRefused> Publication::begin(Store& store, const SiteFiles& files, NewVersion v) {
  std::expected<ClaimedVersion, ClaimRefused> claim = store.claim_version(v);
  if (!claim) return std::unexpected(claim.error());
  return Publication(store, files, std::move(v), *claim);
}

Publication::Publication(Publication&& o) noexcept
    : store_(o.store_),
      files_(o.files_),
      v_(std::move(o.v_)),
      claim_(o.claim_),
      installed_(o.installed_),
      finished_(o.finished_) {
  o.finished_ = true;
}

Publication::~Publication() { roll_back(); }

void Publication::install(const fsys::path& prepared) {
  if (finished_ || installed_) throw std::logic_error("publication: install out of order");
  files_->install_version(prepared, claim_.project_id, claim_.version);
  installed_ = true;
}

Published Publication::commit() {
  if (finished_ || !installed_) throw std::logic_error("publication: commit before install");
  Published out = store_->record_version(claim_, v_);
  finished_ = true;
  for (std::int64_t dropped : out.dropped_versions) files_->remove_version(claim_.project_id, dropped);
  return out;
}

void Publication::roll_back() noexcept {
  if (finished_) return;
  finished_ = true;
  try {
    if (installed_) files_->remove_version(claim_.project_id, claim_.version);
    if (claim_.created_project) store_->forget_unpublished_project(claim_.project_id);
  } catch (const std::exception&) {
    // What is left is put right by recover() at the next start.
  }
}

void Publication::recover(Store& store, const SiteFiles& files) {
  store.forget_unpublished_projects();
  files.clean_up(store.all_versions());
}

}  // namespace drovan::server

#pragma once
// Publishing a version, as a transaction over the database and the data
// folder that never moves files while it holds the database:
//   begin    one short database transaction claims the next version number
//            (creating the project for a new name);
//   install  the prepared folder is renamed into sites/<project>/<version>;
//   commit   one short database transaction makes the version live; the
//            folders of versions dropped past the limit are removed after.
// A publication that ends without commit (an error, a refusal) rolls back:
// its installed folder is removed and a project it created is forgotten.
// A crash at any point leaves nothing that start-up (recover) does not put
// right: a version is on record only once its files are in place, and
// files or projects no recorded version owns are removed at the next start.
// The number claimed by a publication that never commits is not reused.
#include <cstdint>
#include <expected>
#include <optional>

#include "storage/site_files.h"
#include "storage/store.h"

namespace drovan::server {

class Publication {
 public:
  // Nothing changes when the claim is refused.
  static std::expected<Publication, ClaimRefused> begin(Store& store, const SiteFiles& files, NewVersion v);

  Publication(Publication&& o) noexcept;
  Publication& operator=(Publication&&) = delete;
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  ~Publication();

  std::int64_t project_id() const { return claim_.project_id; }
  std::int64_t version() const { return claim_.version; }

  // Moves the complete version folder `prepared` (web/, manifest, maybe
  // the source archive) into place. Throws on failure.
  void install(const fsys::path& prepared);
  // Makes the installed version live. Throws when the files were not
  // installed or the database refuses; the publication then rolls back.
  Published commit();

  // At start-up, before serving: forgets projects whose first version was
  // never committed and removes every file no committed version owns.
  static void recover(Store& store, const SiteFiles& files);

 private:
  Publication(Store& store, const SiteFiles& files, NewVersion v, ClaimedVersion claim)
      : store_(&store), files_(&files), v_(std::move(v)), claim_(claim) {}
  void roll_back() noexcept;

  Store* store_;
  const SiteFiles* files_;
  NewVersion v_;
  ClaimedVersion claim_;
  bool installed_ = false;
  bool finished_ = false;  // committed, rolled back, or moved from
};

}  // namespace drovan::server

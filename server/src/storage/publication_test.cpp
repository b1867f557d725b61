#include "storage/publication.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "storage/manifest.h"
#include "support/temp_dir.h"

namespace drovan::server {
namespace {

using drovan::testing::TempDir;
using drovan::testing::write_file;

// A version folder as a deploy prepares it, under tmp/.
fsys::path prepare(const SiteFiles& files, const std::string& page) {
  fsys::path dir = files.scratch("deploy-");
  fsys::create_directories(dir / "web");
  write_file(dir / "web" / "index.html", page);
  write_manifest(dir / "manifest.tsv", Manifest{{ManifestEntry{"index.html", page.size(), "00"}}});
  return dir;
}

NewVersion version_of(const std::string& project, std::int64_t owner, const std::string& digest,
                      std::optional<std::int64_t> project_id = std::nullopt) {
  NewVersion v;
  v.project = project;
  v.owner_id = owner;
  v.project_id = project_id;
  v.digest = digest;
  v.file_count = 1;
  v.anon_key = "a";
  v.service_key = "s";
  v.keep_versions = 3;
  return v;
}

// A store with the accounts 1 and 2.
struct Folder {
  explicit Folder(const fsys::path& data) : files(data), store(files.database_file()) {
    for (const char* email : {"a@example.com", "b@example.com"}) store.create_user(email, email, "hash", 0);
  }
  SiteFiles files;
  Store store;
};

Published publish(Store& store, const SiteFiles& files, const NewVersion& v) {
  auto p = Publication::begin(store, files, v);
  if (!p) throw std::runtime_error("claim refused");
  p->install(prepare(files, v.digest));
  return p->commit();
}

// The database and the data folder agree: every version on record has its
// files, and no folder under sites/ or tmp/ belongs to none.
void expect_agreement(Store& store, const SiteFiles& files, const std::string& when) {
  std::set<std::pair<std::string, std::string>> recorded;
  for (const auto& [p, v] : store.all_versions()) {
    recorded.emplace(std::to_string(p), std::to_string(v));
    EXPECT_TRUE(read_manifest(files.manifest_file(p, v)).has_value()) << when << ": v" << v;
    EXPECT_TRUE(fsys::exists(files.web_dir(p, v) / "index.html")) << when << ": v" << v;
  }
  std::set<std::pair<std::string, std::string>> on_disk;
  for (const auto& project : fsys::directory_iterator(files.data_dir() / "sites"))
    for (const auto& version : fsys::directory_iterator(project))
      on_disk.emplace(project.path().filename().string(), version.path().filename().string());
  EXPECT_EQ(on_disk, recorded) << when;
  EXPECT_TRUE(fsys::is_empty(files.data_dir() / "tmp")) << when;
}

TEST(Publication, ConcurrentPublicationsOfOneProjectGetUniqueVersions) {
  TempDir dir;
  Folder folder(dir / "data");
  SiteFiles& files = folder.files;
  Store& store = folder.store;
  constexpr int kDeploys = 10;
  std::vector<std::int64_t> versions(kDeploys);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDeploys; ++i) {
    threads.emplace_back([&, i] {
      NewVersion v = version_of("busy", 1, "digest " + std::to_string(i));
      v.keep_versions = kDeploys;
      versions[i] = publish(store, files, v).version;
    });
  }
  for (std::thread& t : threads) t.join();
  std::sort(versions.begin(), versions.end());
  for (int i = 0; i < kDeploys; ++i) EXPECT_EQ(versions[i], i + 1);
  EXPECT_EQ(store.list_deployments(store.find_project("busy")->id).size(), std::size_t{kDeploys});
  expect_agreement(store, files, "after the deploys");
}

TEST(Publication, RefusedOrAbandonedLeavesNoTrace) {
  TempDir dir;
  Folder folder(dir / "data");
  SiteFiles& files = folder.files;
  Store& store = folder.store;
  Published first = publish(store, files, version_of("mine", 1, "one"));

  auto other = Publication::begin(store, files, version_of("mine", 2, "two"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().why, ClaimRefused::Why::TakenByOther);
  auto same = Publication::begin(store, files, version_of("mine", 1, "one", first.project_id));
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().why, ClaimRefused::Why::Identical);
  EXPECT_EQ(same.error().live_version, 1);

  {  // Installed, never committed.
    auto p = Publication::begin(store, files, version_of("mine", 1, "two", first.project_id));
    ASSERT_TRUE(p);
    p->install(prepare(files, "two"));
  }
  {  // A new project whose first version never comes.
    auto p = Publication::begin(store, files, version_of("fresh", 1, "x"));
    ASSERT_TRUE(p);
  }
  EXPECT_FALSE(store.find_project("fresh"));
  EXPECT_EQ(store.find_project("mine")->active_version, 1);
  expect_agreement(store, files, "after the abandoned publications");
  // The abandoned number is not handed out again.
  EXPECT_EQ(publish(store, files, version_of("mine", 1, "three", first.project_id)).version, 3);
}

// Where a deploy dies. The child process runs a real publication up to the
// point and is killed there with SIGKILL, so no destructor or handler runs.
enum class KillPoint { AfterBegin, AfterInstall, AfterRecord, AfterCommit };

TEST(Publication, AKillAtAnyPointLeavesDatabaseAndFilesInAgreement) {
  struct Case {
    const char* when;
    KillPoint point;
    bool new_project;
    std::optional<std::int64_t> live_after;  // the project's live version after the restart
  } cases[] = {
      {"new project, after begin", KillPoint::AfterBegin, true, std::nullopt},
      {"new project, after install", KillPoint::AfterInstall, true, std::nullopt},
      {"new project, after commit", KillPoint::AfterCommit, true, 1},
      {"existing project, after begin", KillPoint::AfterBegin, false, 3},
      {"existing project, after install", KillPoint::AfterInstall, false, 3},
      {"existing project, recorded but old folders not yet removed", KillPoint::AfterRecord, false, 4},
      {"existing project, after commit", KillPoint::AfterCommit, false, 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::int64_t project_id = 0;
    {
      Folder before(dir / "data");
      if (!c.new_project)
        for (const char* digest : {"one", "two", "three"})
          project_id = publish(before.store, before.files, version_of("site", 1, digest)).project_id;
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SiteFiles files(dir / "data");
      Store store(files.database_file());
      NewVersion v = version_of("site", 1, "four", c.new_project ? std::nullopt : std::optional(project_id));
      auto p = Publication::begin(store, files, v);
      if (!p) ::_exit(2);
      if (c.point == KillPoint::AfterBegin) ::raise(SIGKILL);
      p->install(prepare(files, "four"));
      if (c.point == KillPoint::AfterInstall) ::raise(SIGKILL);
      if (c.point == KillPoint::AfterRecord) {
        store.record_version(ClaimedVersion{p->project_id(), p->version(), c.new_project}, v);
        ::raise(SIGKILL);
      }
      p->commit();
      ::raise(SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.when << ": status " << status;

    SiteFiles files(dir / "data");
    Store store(files.database_file());
    Publication::recover(store, files);
    expect_agreement(store, files, c.when);
    std::optional<ProjectRow> site = store.find_project("site");
    EXPECT_EQ(site.has_value(), c.live_after.has_value()) << c.when;
    if (site) {
      EXPECT_EQ(site->active_version, c.live_after) << c.when;
      EXPECT_LE(store.list_deployments(site->id).size(), 3u) << c.when;
    }
    // Deploys go on from there with a number never used before.
    Published next =
        publish(store, files, version_of("site", 1, "five", site ? std::optional(site->id) : std::nullopt));
    EXPECT_EQ(next.version, c.new_project ? (c.live_after ? 2 : 1) : 5) << c.when;
    expect_agreement(store, files, std::string(c.when) + ", then a deploy");
  }
}

}  // namespace
}  // namespace drovan::server

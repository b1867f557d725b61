// A write that finds no room, on a full file system (a small one mounted
// for the test, which needs root) or past the process's file-size limit
// (anywhere): 507 with a sentence for the client to show, the live version
// as it was, no trace of the attempt in the data folder, and the next
// request as usual.
#include <sys/mount.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

namespace fsys = std::filesystem;
using drovan::testing::names_in;
using drovan::testing::TempDir;

const std::string kNoRoomForTheUpload = "The service has no room to store the upload (its disk or quota is full)";

// A tmpfs of `bytes` for the object's life, where this process may mount
// one (root, outside a container that forbids it).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("drovan-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_not_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const fsys::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

#define SKIP_WITHOUT(fs)                                                                           \
  if (!(fs).mounted())                                                                             \
  GTEST_SKIP() << "mounting a small file system needs root and a system that allows it (mount: " \
               << (fs).why_not() << ")"

std::string noise(std::size_t bytes) {
  std::mt19937_64 random(bytes);
  std::string out(bytes, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Two ways to run out: the upload itself, or the files it unpacks to.
struct TooBig {
  const char* what;
  std::string archive;
};

std::vector<TooBig> too_big_for(std::size_t room) {
  return {{"the upload does not fit", zip_of({{"index.html", "big"}, {"noise.bin", noise(room * 3 / 2)}})},
          {"its files do not fit", zip_of({{"index.html", "big"}, {"zeros.bin", std::string(room * 3 / 2, '\0')}})}};
}

// The refusal, and nothing of the attempt anywhere: version 1 is live and
// the only one, no scratch file stays behind.
void expect_refused_without_a_trace(const Reply& r, TestService& svc, const std::string& token,
                                    const fsys::path& data) {
  EXPECT_EQ(r.status, 507) << r.body;
  EXPECT_EQ(r.error(), kNoRoomForTheUpload);
  EXPECT_EQ(svc.site("my-site", "/").body, "one");
  EXPECT_EQ(svc.get("/api/projects/my-site/deployments", token).doc().size(), 1u);
  EXPECT_EQ(names_in(data / "tmp"), std::vector<std::string>{});
  std::vector<std::string> projects = names_in(data / "sites");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(names_in(data / "sites" / projects[0]), std::vector<std::string>{"1"});
}

TEST(NoRoom, ADeployOntoAFullDiskIsRefusedAndLosesNothing) {
  constexpr std::size_t kRoom = 6 << 20;
  SmallFileSystem fs(kRoom);
  SKIP_WITHOUT(fs);
  const fsys::path data = fs.path() / "data";
  TestService svc([&](ServiceOptions& o) {
    o.data_dir = data;
    o.limits.max_upload_bytes = 4 * kRoom;
    o.limits.max_unpacked_bytes = 4 * kRoom;
  });
  std::string token = svc.signup("a@example.com");
  ASSERT_EQ(svc.deploy(token, "my-site", zip_of({{"index.html", "one"}})).status, 200);

  for (const TooBig& c : too_big_for(kRoom)) {
    SCOPED_TRACE(c.what);
    expect_refused_without_a_trace(svc.deploy(token, "my-site", c.archive), svc, token, data);
  }
  Reply next = svc.deploy(token, "my-site", zip_of({{"index.html", "two"}}));
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(next.doc()["version"], 2);
  EXPECT_EQ(svc.site("my-site", "/").body, "two");
}

// EFBIG, as a quota or a file system's own limit gives it.
TEST(NoRoom, ADeployPastTheFileSizeLimitIsRefusedAndLosesNothing) {
  constexpr std::size_t kRoom = 1 << 20;
  TestService svc;
  const fsys::path data = svc.data_dir() / "data";
  std::string token = svc.signup("a@example.com");
  ASSERT_EQ(svc.deploy(token, "my-site", zip_of({{"index.html", "one"}})).status, 200);

  for (const TooBig& c : too_big_for(kRoom)) {
    SCOPED_TRACE(c.what);
    Reply r;
    {
      drovan::testing::FileSizeLimit limit(kRoom);
      r = svc.deploy(token, "my-site", c.archive);
    }
    expect_refused_without_a_trace(r, svc, token, data);
  }
  Reply next = svc.deploy(token, "my-site", zip_of({{"index.html", "two"}}));
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(next.doc()["version"], 2);
}

// The database and the archives built for downloads need room too.
TEST(NoRoom, OtherWritesOntoAFullDiskAreRefusedTheSameWay) {
  SmallFileSystem fs(2 << 20);
  SKIP_WITHOUT(fs);
  const fsys::path data = fs.path() / "data";
  TestService svc([&](ServiceOptions& o) { o.data_dir = data; });
  std::string token = svc.signup("a@example.com");
  ASSERT_EQ(svc.deploy(token, "my-site", zip_of({{"index.html", noise(64 << 10)}})).status, 200);

  const fsys::path filler = fs.path() / "filler";
  {
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(64 << 10, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    int full = errno;
    ::close(fd);
    ASSERT_EQ(full, ENOSPC);
  }
  Reply signup = svc.post("/api/auth/register", json{{"email", "b@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(signup.status, 507) << signup.body;
  EXPECT_EQ(signup.error(), "The service has no room to store the request's data (its disk or quota is full)");
  Reply download = svc.get("/api/projects/my-site/download/web", token);
  EXPECT_EQ(download.status, 507) << download.body;
  EXPECT_EQ(download.error(), "The service has no room to store the archive to download (its disk or quota is full)");
  EXPECT_EQ(names_in(data / "tmp"), std::vector<std::string>{});

  fsys::remove(filler);
  EXPECT_EQ(svc.post("/api/auth/register", json{{"email", "b@example.com"}, {"password", "correct horse"}}).status,
            201);
  EXPECT_EQ(svc.get("/api/projects/my-site/download/web", token).status, 200);
}

}  // namespace
}  // namespace drovan::server::testing

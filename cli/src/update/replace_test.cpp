#include "update/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace drovan::update {
namespace {

using testing::TempDir;

int entries(const std::filesystem::path& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
  return n;
}

TEST(ReplaceExecutable, SwapsAndKeepsThePreviousBeside) {
  TempDir dir;
  auto exe = dir.write("drovan", "v1");
  EXPECT_EQ(old_executable_path(exe), dir / "drovan.old.exe");
  EXPECT_EQ(old_executable_path(dir / "drovan.exe"), dir / "drovan.old.exe");

  replace_executable(exe, "v2");
  EXPECT_EQ(dir.read("drovan"), "v2");
  EXPECT_EQ(dir.read("drovan.old.exe"), "v1");
  struct stat st;
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A second update deletes the first one's leftover, then moves v2 aside.
  replace_executable(exe, "v3");
  EXPECT_EQ(dir.read("drovan"), "v3");
  EXPECT_EQ(dir.read("drovan.old.exe"), "v2");
  EXPECT_EQ(entries(dir.path()), 2);
}

// The temporary name is predictable, and the folder may be one others can
// write to: whatever they planted there must neither receive the new bytes
// nor lend its target the executable mode.
TEST(ReplaceExecutable, WritesNothingThroughWhatStandsAtTheTemporaryName) {
  enum class Planted { SymbolicLink, DanglingLink, HardLink, Directory };
  for (Planted planted : {Planted::SymbolicLink, Planted::DanglingLink, Planted::HardLink, Planted::Directory}) {
    SCOPED_TRACE(static_cast<int>(planted));
    TempDir dir;
    auto exe = dir.write("drovan", "v1");
    auto victim = dir.write("victim", "precious");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    auto tmp = dir / (".drovan-update-" + std::to_string(::getpid()));
    switch (planted) {
      case Planted::SymbolicLink: std::filesystem::create_symlink(victim, tmp); break;
      case Planted::DanglingLink: std::filesystem::create_symlink(dir / "made-by-link", tmp); break;
      case Planted::HardLink: std::filesystem::create_hard_link(victim, tmp); break;
      case Planted::Directory: std::filesystem::create_directory(tmp); break;
    }

    try {
      replace_executable(exe, "v2");
      EXPECT_EQ(dir.read("drovan"), "v2");
      EXPECT_EQ(dir.read("drovan.old.exe"), "v1");
    } catch (const Error& e) {
      // A name that cannot be cleared is a write failure, nothing worse.
      EXPECT_TRUE(e.chain().starts_with("cannot write to " + dir.path().string())) << e.chain();
      EXPECT_EQ(dir.read("drovan"), "v1");
    }
    EXPECT_EQ(dir.read("victim"), "precious");
    struct stat st;
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "made-by-link"));
  }
}

TEST(ReplaceExecutable, Failures) {
  try {
    replace_executable("drovan", "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "executable has no directory");
  }

  TempDir dir;
  try {
    replace_executable(dir / "missing/drovan", "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "cannot write to " + (dir / "missing").string() +
                             " (reinstall with install.sh, or run the update with permission to change it)"
                             ": No such file or directory");
  }

  // The executable itself is gone: it cannot be moved aside; the new file
  // stays where it was written and nothing else changes.
  try {
    replace_executable(dir / "drovan", "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "moving the running executable aside: No such file or directory");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "drovan"));
  EXPECT_EQ(entries(dir.path()), 1);
  bool temporary_left = false;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    temporary_left = e.path().filename().string().starts_with(".drovan-update-");
  EXPECT_TRUE(temporary_left);
}

// A write that stops halfway (a full disk, a quota) removes what it began.
TEST(ReplaceExecutable, AWriteThatFailsLeavesNothingBehind) {
  TempDir dir;
  auto exe = dir.write("drovan", "v1");
  try {
    testing::FileSizeLimit limit(4);
    replace_executable(exe, "more than four bytes");
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "cannot write to " + dir.path().string() +
                             " (reinstall with install.sh, or run the update with permission to change it)"
                             ": File too large");
  }
  EXPECT_EQ(dir.read("drovan"), "v1");
  EXPECT_EQ(entries(dir.path()), 1);
}

}  // namespace
}  // namespace drovan::update

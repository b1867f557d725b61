#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.h"
#include "packer/site_files.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "support/unprivileged.h"
#endif

namespace drovan::packer {
namespace {

using testing::TempDir;
using testing::text_of;
using Files = std::vector<std::string>;

TEST(DefaultExcludes, DropDotNamesAndNodeModulesOnly) {
  for (const char* name : {"node_modules", ".git", ".env", ".github", ".drovanignore", ".", ".x", "..",
                           ".well-known2", ".well-know", ".Well-known"})
    EXPECT_TRUE(is_default_excluded(name)) << name;
  for (const char* name : {".well-known", "Node_Modules", "node_modules2", "node_modules.txt", "", "a.", "x.git",
                           "node_module", " .git"})
    EXPECT_FALSE(is_default_excluded(name)) << name;
}

TEST(SiteFiles, KeepsRegularFilesOutsideTheDefaultExcludesSorted) {
  TempDir d;
  for (const char* f : {"index.html", "assets/app.js", "node_modules/x/index.js", ".git/config", ".env",
                        ".well-known/security.txt", "lib/node_modules/a.js", "lib/Node_Modules/b.js",
                        "sub/node_modules", "a-b", "a/x", "A.txt", "a.txt", "empty/.keep"})
    d.write(f, "x");
  std::filesystem::create_directories(d / "empty/deeper");
#ifdef _WIN32
  // Windows names ignore case: a.txt is written into A.txt, and b.js into
  // the folder lib/node_modules, which the default excludes drop.
  EXPECT_EQ(collect_site_files(d.path()),
            (Files{".well-known/security.txt", "A.txt", "a-b", "a/x", "assets/app.js", "index.html"}));
#else
  EXPECT_EQ(collect_site_files(d.path()), (Files{".well-known/security.txt", "A.txt", "a-b", "a.txt", "a/x",
                                                 "assets/app.js", "index.html", "lib/Node_Modules/b.js"}));
#endif
}

TEST(SiteFiles, IgnoreFileDropsMatchesAtAnyDepth) {
  TempDir d;
  for (const char* f : {"index.html", "app.js.map", "js/app.js.map", "drafts/a.html", "blog/drafts/b.html",
                        "docs/old/x.html", "site/docs/old/x.html"})
    d.write(f, "x");
  d.write(".drovanignore", "*.map\ndrafts\ndocs/old\n");
  EXPECT_EQ(collect_site_files(d.path()), (Files{"index.html", "site/docs/old/x.html"}));
}

TEST(SiteFiles, InvalidIgnorePatternFailsTheSelection) {
  TempDir d;
  d.write("index.html", "x");
  d.write(".drovanignore", "[abc\n");
  try {
    collect_site_files(d.path());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(),
              "bad pattern \"[abc\" in .drovanignore: error parsing glob '[abc': unclosed character class; missing ']'");
  }
}

TEST(SiteFiles, LinksAndSpecialFilesAreNeitherListedNorFollowed) {
  TempDir d;
  d.write("real/page.html", "x");
  // wine shows the links of a Unix folder differently: a link to a file as
  // that file (listed), a dangling one not at all.
  if (!testing::make_symlink("real/page.html", d / "file-link.html"))
    GTEST_SKIP() << "this system makes no symbolic links here";
  ASSERT_TRUE(testing::make_symlink("real", d / "dir-link", true));
  ASSERT_TRUE(testing::make_symlink(".", d / "real/loop", true));
  ASSERT_TRUE(testing::make_symlink("missing", d / "dangling"));
#ifndef _WIN32
  // Windows has no named pipes among files.
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
#endif
  EXPECT_EQ(collect_site_files(d.path()), (Files{"real/page.html"}));
}

TEST(SiteFiles, TheDeployDirectoryItselfIsNeverExcluded) {
  TempDir d;
  for (const char* root : {".hidden", "node_modules"}) {
    d.write(std::string(root) + "/index.html", "x");
    EXPECT_EQ(collect_site_files(d / root), (Files{"index.html"})) << root;
  }
}

// Past the 260 characters the older Windows functions take, and names
// those functions would change: a final dot or space, a device name (only
// the "\\?\" form makes and opens them on Windows; elsewhere they are
// names like any other). wine has no length limit, so there the long path
// shows that the long form works.
TEST(SiteFiles, LongPathsAndNamesAsTheyAre) {
  TempDir d;
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "a-folder-name-of-thirty-chars-" + std::to_string(i) + "/";
  ASSERT_GT(text_of(d / deep).size(), 400u);
  Files names{deep + "page.html", "con", "dir./aux", "nul.txt", "trail ", "trail."};
  for (const auto& name : names) d.write(name, "x");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(collect_site_files(d.path()), names);
}

#ifdef _WIN32
bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A name with a character Windows cannot store (here ":") reaches the walk
// only from outside Windows: a Unix folder under wine, a network share.
// Such a file could not be read under its name: the walk fails with it,
// unless the selection has no use for it.
TEST(SiteFiles, ANameWindowsCannotStoreFailsTheWalkUnlessItIsLeftOut) {
  // On Windows itself the colon would name a stream of the file "a"; wine
  // creates the Unix file "a:b.html".
  if (!under_wine()) GTEST_SKIP() << "only wine shows such names";
  const std::pair<const char*, std::string> cases[] = {
      {"a:b.html", "a:b.html"},
      {"sub/d:ir/page.html", "sub\\d:ir"},
  };
  for (const auto& [name, shown] : cases) {
    TempDir d;
    d.write("index.html", "x");
    d.write(name, "x");
    try {
      collect_site_files(d.path());
      ADD_FAILURE() << "no error for " << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), "IO error for operation on " + text_of(d.path()) + "\\" + shown +
                               ": not a valid file name on Windows");
    }
  }
  // Left out by the default excludes or by the ignore file: no error.
  TempDir d;
  d.write("index.html", "x");
  d.write(".a:b", "x");
  d.write("node_modules/c:d/e.js", "x");
  d.write("f:g.map", "x");
  d.write(".drovanignore", "*.map\n");
  EXPECT_EQ(collect_site_files(d.path()), (Files{"index.html"}));
}
#else
TEST(SiteFiles, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir d;
  d.write("caf\xe9/menu\xff.html", "x");
  EXPECT_EQ(collect_site_files(d.path()), (Files{"caf\uFFFD/menu\uFFFD.html"}));
}

// Windows has no permission bits, and wine does not enforce the access
// control lists that stand in for them: this stays a test of POSIX systems.

TEST(SiteFiles, UnreadableDirectoryFailsTheWalkButExcludedOnesAreNotEntered) {
  TempDir d;
  std::filesystem::permissions(d.path(), std::filesystem::perms(0755));
  d.write("index.html", "x");
  d.write(".git/objects/x", "x");
  d.write("node_modules/a/b.js", "x");
  ::chmod((d / ".git").c_str(), 0);
  ::chmod((d / "node_modules").c_str(), 0);
  {
    testing::Unprivileged guard;
    EXPECT_EQ(collect_site_files(d.path()), (Files{"index.html"}));
  }

  d.write("secret/a.html", "x");
  ::chmod((d / "secret").c_str(), 0);
  testing::Unprivileged guard;
  try {
    collect_site_files(d.path());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "IO error for operation on " + (d / "secret").string() + ": Permission denied");
  }
}
#endif

}  // namespace
}  // namespace drovan::packer

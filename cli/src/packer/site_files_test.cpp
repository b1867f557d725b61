#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "packer/site_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace drovan::packer {
namespace {

using testing::TempDir;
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
  EXPECT_EQ(collect_site_files(d.path()), (Files{".well-known/security.txt", "A.txt", "a-b", "a.txt", "a/x",
                                                 "assets/app.js", "index.html", "lib/Node_Modules/b.js"}));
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
  std::filesystem::create_symlink("real/page.html", d / "file-link.html");
  std::filesystem::create_directory_symlink("real", d / "dir-link");
  std::filesystem::create_directory_symlink(".", d / "real/loop");
  std::filesystem::create_symlink("missing", d / "dangling");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(collect_site_files(d.path()), (Files{"real/page.html"}));
}

TEST(SiteFiles, TheDeployDirectoryItselfIsNeverExcluded) {
  TempDir d;
  for (const char* root : {".hidden", "node_modules"}) {
    d.write(std::string(root) + "/index.html", "x");
    EXPECT_EQ(collect_site_files(d / root), (Files{"index.html"})) << root;
  }
}

TEST(SiteFiles, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir d;
  d.write("caf\xe9/menu\xff.html", "x");
  EXPECT_EQ(collect_site_files(d.path()), (Files{"caf\uFFFD/menu\uFFFD.html"}));
}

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

}  // namespace
}  // namespace drovan::packer

#include <gtest/gtest.h>

#include "common/error.h"
#include "packer/ignore_file.h"
#include "support/temp_dir.h"

namespace drovan::packer {
namespace {

struct Case {
  const char* file;  // the ignore file's text
  std::vector<const char*> dropped, kept;
};

const Case kCases[] = {
    {"*.map\n", {"app.js.map", "js/app.js.map"}, {"app.js", "map"}},
    {"drafts\n", {"drafts", "drafts/a.html", "blog/drafts/b.html"}, {"drafts.html", "mydrafts/a", "blog/drafts2"}},
    {"docs/old\n", {"docs/old", "docs/old/x.html"}, {"site/docs/old/x.html", "docs/older"}},
    {"/build\n", {"build/a.js", "sub/build/a.js"}, {"builds/a.js"}},
    {"build/\n", {"build", "build/a.js"}, {}},
    // Every trailing and leading "/" goes, not only one.
    {"build//\n", {"build", "build/a.js", "x/build"}, {"builds", "builds/a.js"}},
    {"//build\n", {"build/a.js", "sub/build"}, {"builds"}},
    {"docs/old//\n", {"docs/old", "docs/old/x"}, {"site/docs/old/x", "docs/older"}},
    {".//x\n", {"x", "a/x"}, {"y"}},
    {"././x\n", {"x", "a/x"}, {"y"}},
    {"!keep.html\n", {"!keep.html"}, {"keep.html"}},
    {"# a comment\n\n   \n  *.log  \n#x.html\n", {"a.log", "d/b.log"}, {"x.html", "#x.html", "# a comment"}},
    {"a#b\n", {"a#b"}, {"a"}},
    {"*.log\r\ndrafts\r\n", {"x.log", "drafts/a"}, {"x.lo"}},
    {"\u00a0*.log\u3000", {"x.log"}, {}},
    {"/\n./\n//\n", {}, {"a", "b/c"}},
    {"*\n", {"a", "b/c", ".well-known/x"}, {}},
    {"src/*.ts\n", {"src/a.ts", "src/a/b.ts"}, {"lib/src/a.ts"}},
    {"*.min.js\n", {"a.min.js", "x/b.min.js", "c.min.js/d", ".min.js"}, {"a.js", "min.js", "a.min.jsx", "a.min.js.x/y"}},
    {"*~\n", {"a~", "x/b~", "d~/x"}, {"a~b", "a"}},
    {"a.b\n", {"a.b", "x/a.b", "a.b/y"}, {"axb", "xa.b", "a.bc"}},
    {"café\n", {"café", "x/café/y"}, {"cafe"}},
    {"*.map\n*.css\nvendor\n*-old\n", {"a/b.css", "vendor/x", "p-old/x", "m.map"}, {"a/b.cs", "vendors/x"}},
};

TEST(IgnoreFileMatching, DropsWhatItsPatternsName) {
  for (const Case& c : kCases) {
    GlobSet m = ignore_matcher_from_text(c.file);
    for (const char* p : c.dropped) EXPECT_TRUE(m.matches(p)) << "file " << c.file << " should drop " << p;
    for (const char* p : c.kept) EXPECT_FALSE(m.matches(p)) << "file " << c.file << " should keep " << p;
  }
}

TEST(IgnoreFile, InvalidPatternNamesTheLineAndTheGlob) {
  const std::pair<const char*, const char*> cases[] = {
      {"ok\n  [abc  \n",
       "bad pattern \"[abc\" in .drovanignore: error parsing glob '[abc': unclosed character class; missing ']'"},
      // The pattern itself is checked before the globs derived from it.
      {"/a{b/\n",
       "bad pattern \"/a{b/\" in .drovanignore: error parsing glob 'a{b': unclosed alternate group; "
       "missing '}' (maybe escape '{' with '[{]'?)"},
      {"\"x\\\t[z-a]\n",
       "bad pattern \"\\\"x\\\\\\t[z-a]\" in .drovanignore: error parsing glob '\"x\\\t[z-a]': "
       "invalid range; 'z' > 'a'"},
  };
  for (const auto& [file, message] : cases) {
    try {
      ignore_matcher_from_text(file);
      ADD_FAILURE() << "accepted " << file;
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), message);
      ASSERT_NE(e.cause(), nullptr);
    }
  }
}

TEST(IgnoreFile, UnreadableOrMissingFileMeansNoPatterns) {
  testing::TempDir missing;
  EXPECT_TRUE(load_ignore_matcher(missing.path()).empty());

  testing::TempDir not_utf8;
  not_utf8.write(".drovanignore", "*\n\xff\xfe\n");
  EXPECT_TRUE(load_ignore_matcher(not_utf8.path()).empty());

  testing::TempDir directory;
  std::filesystem::create_directory(directory / ".drovanignore");
  EXPECT_TRUE(load_ignore_matcher(directory.path()).empty());

  testing::TempDir present;
  present.write(".drovanignore", "*.map");
  EXPECT_TRUE(load_ignore_matcher(present.path()).matches("a.map"));
}

}  // namespace
}  // namespace drovan::packer

#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.h"
#include "packer/glob_set.h"

namespace drovan::packer {
namespace {

struct Case {
  const char* glob;
  const char* path;
  bool matches;
};

const Case kCases[] = {
    // "*" and "?" cross "/".
    {"*.map", "app.js.map", true},
    {"*.map", "js/app.js.map", true},
    {"*.map", "app.js", false},
    {"src/*.ts", "src/a.ts", true},
    {"src/*.ts", "src/a/b.ts", true},
    {"src/*.ts", "lib/src/a.ts", false},
    {"a?b", "a/b", true},
    {"a?b", "ab", false},
    {"?", "é", true},
    {"*", "a\nb", true},
    // "**" as a whole component.
    {"**/x", "x", true},
    {"**/x", "a/b/x", true},
    {"**/x", "ax", false},
    {"**/x", "a/bx", false},
    {"x/**", "x/a", true},
    {"x/**", "x/a/b", true},
    {"x/**", "x", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "a/xb", false},
    {"**/x/**", "x/a", true},
    {"**/x/**", "a/x/b/c", true},
    {"**/x/**", "a/x", false},
    {"**", "any/thing", true},
    // Anywhere else "**" is "*".
    {"a**b", "a/x/b", true},
    {"a**b", "ab", true},
    {"**.js", "a/b.js", true},
    {"**/*.ext", "a.ext", true},
    {"**/*.ext", "d/e/a.ext", true},
    {"*.ext/**", "a.ext/b", true},
    {"*.ext/**", "x/y.ext/z", true},
    {"*.ext/**", "a.ext", false},
    {"*.ext/**", "a.ext.bak/b", false},
    // Classes.
    {"[abc]x", "bx", true},
    {"[abc]x", "dx", false},
    {"[a-c]", "b", true},
    {"[a-c]", "d", false},
    {"[!abc]", "d", true},
    {"[!abc]", "a", false},
    {"[!abc]", "/", true},
    {"[^a]", "a", false},
    {"[]]", "]", true},
    {"[a-]", "-", true},
    {"[é-ë]", "ê", true},
    {"[é]", "e", false},
    {"[{]", "{", true},
    {"[*]", "x", false},
    // The ends of a range belong to it; a range of one character is that one.
    {"[a-c]", "a", true},
    {"[a-c]", "c", true},
    {"[a-c]", "`", false},
    {"[!a-c]", "c", false},
    {"[!a-c]", "d", true},
    {"[b-b]", "b", true},
    {"[b-b]", "a", false},
    {"[b-b]", "c", false},
    {"[é-é]", "é", true},
    // Alternatives.
    {"{a,b}.txt", "a.txt", true},
    {"{a,b}.txt", "b.txt", true},
    {"{a,b}.txt", "c.txt", false},
    {"x{,.txt}", "x.txt", true},
    {"x{,.txt}", "x", false},
    {"{,}x", "x", false},
    {"{*.js,*.css}", "a/b.css", true},
    {"a,b", "a,b", true},
    // Literals: no escapes, case-sensitive, whole path.
    {"a\\b", "a\\b", true},
    {"a\\*", "a\\xyz", true},
    {"A.txt", "a.txt", false},
    {"a.c", "abc", false},
    {"a+b(c)|^$", "a+b(c)|^$", true},
    {"docs", "my/docs", false},
    {"docs", "docs2", false},
    {"docs/old", "docs/old", true},
    {"docs/old/**", "docs/old/x", true},
    {"docs/old/**", "docs/older/x", false},
    // Globs with a literal text are run only on paths that hold it.
    {"**/docs/old/**", "a/docs/old/b", true},
    {"**/docs/old/**", "docs/old/b", true},
    {"**/docs/old/**", "a/docs/older/b", false},
    {"abcd*abcd", "abcdabcd", true},
    {"abcd*abcd", "abcd", false},
    {"**/abcd", "abcd", true},
    {"{x,y}-1234", "y-1234", true},
    {"{x,y}-1234", "z-1234", false},
    {"Docs/**", "Docs/a", true},
    {"Docs/**", "docs/a", false},
    {"**/READ*", "x/README", true},
    {"**/READ*", "x/readme", false},
    {"[É]x", "Éx", true},
    {"[É]x", "éx", false},
    {"**/*[É]*", "a/bÉc", true},
    {"!keep.html", "keep.html", false},
    {"!keep.html", "!keep.html", true},
};

GlobSet set_of(const std::vector<std::string>& globs) {
  GlobSet set;
  for (const auto& g : globs) set.add(g);
  set.compile();
  return set;
}

TEST(GlobMatching, FollowsTheDialect) {
  for (const Case& c : kCases) {
    GlobSet set = set_of({c.glob});
    EXPECT_EQ(set.matches(c.path), c.matches) << "glob " << c.glob << " path " << c.path;
  }
}

TEST(GlobMatching, AnyGlobOfASetMatches) {
  GlobSet set = set_of({"*.map", "drafts", "**/drafts/**", "a/**/b", "[xy]z"});
  for (const char* path : {"x.map", "drafts", "p/drafts/q", "a/q/b", "yz"}) EXPECT_TRUE(set.matches(path)) << path;
  for (const char* path : {"x.mapx", "p/drafts", "a/q/c", "wz"}) EXPECT_FALSE(set.matches(path)) << path;
}

// Globs are run in groups (by a prefilter on their literal texts, or all
// together); a set matches a path exactly when one of its globs alone does.
TEST(GlobSet, ManyGlobsMatchLikeAnyOfThemAlone) {
  const std::vector<std::string> globs = {
      "section-2/old",  "section-2/old/**", "{cache,temp}-9/**/*.tmp", "build-[0-9]4*.log", "**/build-[0-9]4*.log",
      "Docs/**",        "**/x?y",           "**/[!a]bc",               "a/**/b",            "**/café/**",
      "**/*É*",         "tmp-*/keep",       "**/NAME",                 "z{,.txt}",          "**/*.bak1/**"};
  const std::vector<std::string> paths = {
      "section-2/old",   "section-2/old/a", "section-20/old/a", "cache-9/a/b.tmp", "temp-9/b.tmp",   "temp-9b.tmp",
      "build-14x.log",   "q/build-34.log",  "build-a4.log",    "Docs/x",          "docs/x",          "p/xay",
      "p/xy",            "zbc",             "abc",             "a/q/b",           "a/b",             "q/café/r",
      "q/cafe/r",        "ÉÉ",              "éé",              "tmp-1/keep",      "tmp-1/keep2",     "q/NAME",
      "q/name",          "z.txt",           "z",               "f.bak1/g",        "F.BAK1/g",        "plain.html"};
  GlobSet all = set_of(globs);
  std::vector<GlobSet> alone;
  for (const auto& g : globs) alone.push_back(set_of({g}));
  for (const auto& p : paths) {
    bool any = std::any_of(alone.begin(), alone.end(), [&](const GlobSet& s) { return s.matches(p); });
    EXPECT_EQ(all.matches(p), any) << p;
  }
}

TEST(GlobSet, EmptySetMatchesNothing) {
  EXPECT_FALSE(GlobSet().matches("a"));
  EXPECT_FALSE(set_of({}).matches("a"));
}

// A name or a suffix given to the look-up tables matches exactly the paths
// that its four globs match.
TEST(GlobSet, LookUpsMatchLikeTheirGlobs) {
  const std::vector<std::string> paths = {
      "drafts", "drafts/a", "x/drafts", "x/drafts/y", "drafts2", "mydrafts", "x/drafts.html", "a.map", "x/a.map",
      "a.map/b", "a.mapx", ".map", "map", "a~", "x/b~/c", "a~b", "café", "x/café/y", "cafe", "min.js", "a.min.js",
      "b.min.js/c", "a.min.jsx", "", "/", "a//b"};
  for (const std::string name : {"drafts", "café", "a.map", "map"}) {
    GlobSet looked_up;
    looked_up.add_component_name(name);
    looked_up.compile();
    GlobSet globs = set_of({name, name + "/**", "**/" + name, "**/" + name + "/**"});
    for (const auto& p : paths) EXPECT_EQ(looked_up.matches(p), globs.matches(p)) << "name " << name << " path " << p;
  }
  for (const std::string suffix : {".map", "~", ".min.js", "map", "é"}) {
    GlobSet looked_up;
    looked_up.add_component_suffix(suffix);
    looked_up.compile();
    GlobSet globs = set_of({"*" + suffix, "*" + suffix + "/**", "**/*" + suffix, "**/*" + suffix + "/**"});
    for (const auto& p : paths) EXPECT_EQ(looked_up.matches(p), globs.matches(p)) << "suffix " << suffix << " path " << p;
  }
}

TEST(GlobErrors, NameTheGlobAndTheProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!", "unclosed character class; missing ']'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"[ë-é]", "invalid range; 'ë' > 'é'"},
      {"[b-a]", "invalid range; 'b' > 'a'"},
      {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      // The first problem from the left wins.
      {"{[a", "unclosed character class; missing ']'"},
      {"}{", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
  };
  for (const auto& [glob, reason] : cases) {
    try {
      set_of({"ok", glob});
      ADD_FAILURE() << "accepted " << glob;
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), std::string("error parsing glob '") + glob + "': " + reason);
    }
  }
}

}  // namespace
}  // namespace drovan::packer

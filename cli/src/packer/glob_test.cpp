#include <gtest/gtest.h>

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
    {"!keep.html", "keep.html", false},
    {"!keep.html", "!keep.html", true},
};

TEST(GlobMatching, FollowsTheDialect) {
  for (const Case& c : kCases) {
    GlobSet set = GlobSet::of({c.glob});
    EXPECT_EQ(set.matches(c.path), c.matches) << "glob " << c.glob << " path " << c.path;
  }
}

TEST(GlobMatching, AnyGlobOfASetMatches) {
  GlobSet set = GlobSet::of({"*.map", "drafts", "**/drafts/**", "a/**/b", "[xy]z"});
  for (const char* path : {"x.map", "drafts", "p/drafts/q", "a/q/b", "yz"}) EXPECT_TRUE(set.matches(path)) << path;
  for (const char* path : {"x.mapx", "p/drafts", "a/q/c", "wz"}) EXPECT_FALSE(set.matches(path)) << path;
}

TEST(GlobSet, EmptySetMatchesNothing) {
  EXPECT_FALSE(GlobSet().matches("a"));
  EXPECT_FALSE(GlobSet::of({}).matches("a"));
}

TEST(GlobErrors, NameTheGlobAndTheProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[!", "unclosed character class; missing ']'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"[ë-é]", "invalid range; 'ë' > 'é'"},
      {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      // The first problem from the left wins.
      {"{[a", "unclosed character class; missing ']'"},
      {"}{", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
  };
  for (const auto& [glob, reason] : cases) {
    try {
      GlobSet::of({"ok", glob});
      ADD_FAILURE() << "accepted " << glob;
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), std::string("error parsing glob '") + glob + "': " + reason);
    }
  }
}

}  // namespace
}  // namespace drovan::packer

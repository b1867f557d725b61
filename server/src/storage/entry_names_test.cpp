#include "storage/entry_names.h"

#include <gtest/gtest.h>

namespace drovan::server {
namespace {

TEST(EntryNames, OnlyPlainRelativeNamesPass) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"index.html", true},         {"assets/app.js", true},        {"assets/", true},
      {".well-known/x", true},      {"a..b/c", true},               {"caf\xc3\xa9.html", true},
      {"../evil.html", false},      {"a/../../evil", false},        {"a/..", false},
      {"/etc/passwd", false},       {"a\\b.html", false},           {"..\\evil", false},
      {"C:/x.html", false},         {"c:x.html", false},            {"./index.html", false},
      {"a//b", false},              {"a/./b", false},               {"", false},
      {"/", false},                 {std::string("a\0b", 3), false}, {"a\nb", false},
      {std::string(256, 'x'), false}, {std::string(255, 'x'), true},
      // Either side of each rule's edge.
      {"a\x1f" "b", false},          {"a\x7f" "b", false},           {"a b~", true},
      {"a\x80" "b", true},           {"assets//", false},             {"a:x", false},
      {"z:x", false},                 {"A:x", false},                  {"Z:x", false},
      {"@:x", true},                  {"[:x", true},                   {"`:x", true},
      {"{:x", true},                  {":x", true},                    {"...", true},
      {"a/...", true},
  };
  for (const Case& c : cases) EXPECT_EQ(!entry_name_problem(c.name).has_value(), c.ok) << c.name;
  // 1024 bytes in all, each part at most 255.
  const std::string a(255, 'x'), near = a + "/" + a + "/" + a + "/" + std::string(254, 'x');
  EXPECT_FALSE(entry_name_problem(near + "/x").has_value());
  EXPECT_TRUE(entry_name_problem(near + "/xy").has_value());
}

}  // namespace
}  // namespace drovan::server

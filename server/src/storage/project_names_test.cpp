#include "storage/project_names.h"

#include <gtest/gtest.h>

#include "base/refusal.h"

namespace drovan::server {
namespace {

TEST(ProjectNames, FollowTheHostNameRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"my-site", true},  {"abc", true},     {"a1-b2", true},       {"007", true},
      {"ab", false},      {"-abc", false},   {"abc-", false},       {"My-Site", false},
      {"my_site", false}, {"my.site", false}, {"", false},          {"caf\xc3\xa9", false},
      // The ends of each allowed range, and their neighbours.
      {"az09", true},     {"a-z", true},     {"0-9", true},         {"a`b", false},
      {"a{b", false},     {"a/b", false},    {"a:b", false},        {"a@b", false},
      {"a[b", false},     {"a,b", false},    {"ABC", false},        {"abc--", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_project_name(c.name), c.valid) << c.name;
  EXPECT_TRUE(is_valid_project_name(std::string(63, 'a')));
  EXPECT_FALSE(is_valid_project_name(std::string(64, 'a')));
}

TEST(ProjectNames, RefusalsSayWhichRuleWasBroken) {
  for (const char* reserved : {"api", "www", "mail", "admin", "status", "ftp"}) {
    try {
      check_project_name(reserved);
      ADD_FAILURE() << reserved;
    } catch (const Refusal& e) {
      EXPECT_EQ(e.kind(), Refusal::Kind::invalid);
      EXPECT_NE(std::string(e.what()).find("is reserved"), std::string::npos) << e.what();
    }
  }
  try {
    check_project_name("-x");
    ADD_FAILURE();
  } catch (const Refusal& e) {
    EXPECT_EQ(e.kind(), Refusal::Kind::invalid);
    EXPECT_TRUE(std::string(e.what()).starts_with("Project name must be")) << e.what();
  }
  EXPECT_NO_THROW(check_project_name("my-site"));
}

}  // namespace
}  // namespace drovan::server

// The program's entry as a user meets it: exit statuses and which stream
// carries what, driven through the real executable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"

namespace drovan {
namespace {

using testing::run_drovan;
using testing::TempDir;

TEST(Entry, NoArgumentsShowsHelpOnStderrWithStatus2) {
  TempDir home;
  auto r = run_drovan({}, home.path().string(), {{"DROVAN_NO_SKILL", std::nullopt}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: drovan"), std::string::npos);
  // Parsing ends the run before the skill refresh.
  EXPECT_FALSE(std::filesystem::exists(home / ".claude"));
  EXPECT_FALSE(std::filesystem::exists(home / ".drovan"));
}

TEST(Entry, UsageErrorsStayPlainTextEvenWithJson) {
  TempDir home;
  auto r = run_drovan({"--json", "history"}, home.path().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("{\"error\""), std::string::npos);
  EXPECT_NE(r.err.find("PROJECT"), std::string::npos);
}

TEST(Entry, VersionAndHelpOnStdout) {
  TempDir home;
  auto v = run_drovan({"-V"}, home.path().string());
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "drovan 0.1.2\n");
  auto h = run_drovan({"help", "rollback"}, home.path().string());
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("-v,--version VERSION"), std::string::npos);
  EXPECT_EQ(h.err, "");
}

// An empty --api-url is used as typed: reported while logged out, and a bad
// address once a request is made.
TEST(Entry, EmptyApiUrlIsUsedAsTyped) {
  TempDir home;
  auto out = run_drovan({"whoami", "--json", "--api-url="}, home.path().string());
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(nlohmann::json::parse(out.out), (nlohmann::json{{"apiUrl", ""}, {"loggedIn", false}}));

  auto in = run_drovan({"--api-url=", "whoami", "--json"}, home.path().string(), {{"DROVAN_TOKEN", "tok"}});
  EXPECT_EQ(in.status, 1);
  EXPECT_EQ(in.out, "");
  auto error = nlohmann::json::parse(in.err);
  EXPECT_TRUE(error["status"].is_null());
  EXPECT_NE(error["error"], "") << in.err;
}

}  // namespace
}  // namespace drovan

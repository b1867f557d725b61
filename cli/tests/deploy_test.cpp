// The deploy command as a user meets it, through the real executable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"

namespace drovan {
namespace {

using testing::run;
using testing::TempDir;

class DeployCommand : public ::testing::Test {
 protected:
  testing::RunResult drovan(std::vector<std::string> args, std::string cwd = {}) {
    return run({.args = std::move(args), .home = home_.path().string(), .cwd = std::move(cwd)});
  }
  TempDir home_;  // no settings, so no token
  TempDir work_;
};

TEST_F(DeployCommand, DryRunListsTheSelectionWithoutLogin) {
  work_.write("site/index.html", "x");
  work_.write("site/assets/app.js", "x");
  work_.write("site/.env", "SECRET=1");
  work_.write("site/node_modules/x/index.js", "x");
  std::string dir = (work_ / "site").string();

  auto text = drovan({"deploy", "--dry-run", "site"}, work_.path().string());
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Would deploy 2 files from " + dir + " as site:\n  assets/app.js\n  index.html\n");
  EXPECT_EQ(text.err, "");

  auto json = drovan({"deploy", "site/../site", "--dry-run", "--json", "-p", "Other Name"}, work_.path().string());
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(nlohmann::json::parse(json.out),
            (nlohmann::json{{"dir", dir}, {"files", {"assets/app.js", "index.html"}}, {"project", "other-name"}}));
}

TEST_F(DeployCommand, DryRunOfAnEmptySelectionSucceeds) {
  work_.write("empty/.env", "x");
  std::string dir = (work_ / "empty").string();
  auto text = drovan({"deploy", dir, "--dry-run"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "Would deploy 0 files from " + dir + " as empty:\n");
  auto json = drovan({"--json", "deploy", dir, "--dry-run"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(nlohmann::json::parse(json.out)["files"], nlohmann::json::array());
}

TEST_F(DeployCommand, ProjectNameComesFromTheDirectoryName) {
  work_.write("My Site/index.html", "x");
  auto r = drovan({"--json", "deploy", "--dry-run"}, (work_ / "My Site").string());
  EXPECT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["project"], "my-site");
  EXPECT_EQ(doc["dir"], (work_ / "My Site").string());
}

TEST_F(DeployCommand, DirectoryProblemsAreReportedBeforeAnythingElse) {
  work_.write("page.html", "x");
  work_.write("bad/.drovanignore", "ok\n[abc\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"deploy", (work_ / "missing").string()}, "Directory not found: No such file or directory"},
      {{"deploy", (work_ / "page.html").string(), "--dry-run"}, "Not a directory: " + (work_ / "page.html").string()},
      // An invalid pattern wins over the missing login.
      {{"deploy", (work_ / "bad").string()},
       "bad pattern \"[abc\" in .drovanignore: error parsing glob '[abc': unclosed character class; missing ']'"},
  };
  for (const Case& c : cases) {
    auto text = drovan(c.args);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "✖ " + c.message + "\n");
    auto args = c.args;
    args.push_back("--json");
    auto json = drovan(args);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(nlohmann::json::parse(json.err), (nlohmann::json{{"error", c.message}, {"status", nullptr}}));
  }
}

}  // namespace
}  // namespace drovan

// The example site, deployed with drovan, opened in a real browser: headless
// Chromium with a fresh profile renders the page and runs its script.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/chromium.h"
#include "support/process.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"

namespace drovan {
namespace {

TEST(E2eBrowser, TheDeployedExampleSiteRendersAndItsScriptRuns) {
  ASSERT_EQ(::access(testing::kChromium, X_OK), 0) << "chromium is not installed (scripts/setup installs it)";
  testing::ServerHarness server;
  testing::TempDir home, profile;
  ASSERT_EQ(testing::run_drovan({"signup", "-e", "ann@example.com", "-p", "correct horse", "--api-url", server.url()},
                                home.path().string())
                .status,
            0);
  auto deploy = testing::run_drovan({"deploy", testing::source_dir() + "/examples/site", "--project", "demo"},
                                    home.path().string());
  ASSERT_EQ(deploy.status, 0) << deploy.err;

  testing::RunOptions o;
  std::vector<std::string> command = testing::chromium_command(profile.path().string());
  o.program = command[0];
  o.home = home.path().string();
  o.timeout_seconds = 120;
  o.args.assign(command.begin() + 1, command.end());
  o.args.insert(o.args.end(), {"--dump-dom", server.site_url("demo") + "/"});
  auto r = testing::run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<title>Hello from Drovan</title>"), std::string::npos) << r.out;
  // Both are written by app.js, so the script was fetched and ran.
  EXPECT_NE(r.out.find("data-ready=\"yes\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("this line was written by app.js"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace drovan

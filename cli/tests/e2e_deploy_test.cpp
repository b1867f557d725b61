// Deploying with the real client to a real drovan-server, and what the
// site then serves.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e_session.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::RunResult;
namespace fs = std::filesystem;

// Deploys folders with the client and then fetches the site from the server, so both the command's
// report and the served content are checked. Each test starts with a signed-up user. Folders are
// either the example site or written under the session's work directory, and redeploying a changed
// folder produces the next version.
class E2eDeploy : public testing::E2eSession {
 protected:
  void SetUp() override { sign_up(); }
  static std::string example_site() { return testing::source_dir() + "/examples/site"; }
};

TEST_F(E2eDeploy, TheExampleSiteGoesLiveAsVersionOne) {
  auto r = drovan({"deploy", example_site(), "--project", "demo", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --json a successful deploy leaves standard error empty, unlike the text run below, which
  // reports its upload there.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json::parse(r.out), (json{{"files", 3},
                                      {"hasSourceCode", false},
                                      {"project", "demo"},
                                      {"url", server_.site_url("demo")},
                                      {"version", 1}}));
  auto page = server_.fetch_site("demo", "/");
  EXPECT_EQ(page.status, 200);
  // Compared with the source file itself, so the example site can change without this test
  // changing.
  EXPECT_EQ(page.body, testing::read_file(example_site() + "/index.html"));
  auto script = server_.fetch_site("demo", "/app.js");
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.body, testing::read_file(example_site() + "/app.js"));
}

TEST_F(E2eDeploy, TextResultsNewVersionsAndTheServicesRefusals) {
  work_.write("My Site/index.html", "<h1>one</h1>");
  work_.write("My Site/.env", "SECRET=1");
  // No --project is given, so the name comes from the folder: "My Site" becomes my-site.
  fs::path dir = work_.path() / "My Site";
  ASSERT_EQ(drovan({"deploy", dir.string()}).status, 0);

  // The content has to differ from the first deploy, since an identical one is refused, as shown
  // further down.
  work_.write("My Site/index.html", "<h1>two</h1>");
  auto second = drovan({"deploy", dir.string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("Deployed!"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("my-site"), std::string::npos);
  EXPECT_NE(second.out.find("Version  2"), std::string::npos) << second.out;
  // Progress goes to standard error, which keeps the result on standard output clear of it.
  EXPECT_NE(second.err.find("uploading"), std::string::npos) << second.err;
  EXPECT_EQ(server_.fetch_site("my-site", "/").body, "<h1>two</h1>");
  EXPECT_EQ(server_.fetch_site("my-site", "/.env").status, 404);  // excluded by the client

  // Nothing has changed since version 2, so the service answers 409 and no version 3 is made.
  auto same = drovan({"deploy", dir.string(), "--json"});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(error_of(same)["status"], 409);
  EXPECT_NE(same.err.find("identical to the current active deployment"), std::string::npos) << same.err;

  auto reserved = drovan({"deploy", dir.string(), "--project", "api", "--json"});
  EXPECT_EQ(error_of(reserved)["status"], 400);
  EXPECT_NE(reserved.err.find("is reserved"), std::string::npos);

  // A separate home gives the second user a login of their own; sharing one would replace the
  // first user's.
  testing::TempDir other_home;
  ASSERT_EQ(testing::run_drovan({"signup", "-e", "bob@example.com", "-p", "correct horse", "--api-url",
                                 server_.url()},
                                other_home.path().string())
                .status,
            0);
  // Bob deploys the same folder, so the derived name is again my-site, which already belongs to
  // the first account. The status is 409 as for an identical deploy, so the message tells them
  // apart.
  auto taken = testing::run_drovan({"deploy", dir.string(), "--json"}, other_home.path().string());
  EXPECT_EQ(error_of(taken)["status"], 409);
  EXPECT_NE(taken.err.find("already taken by another account"), std::string::npos) << taken.err;
}

TEST_F(E2eDeploy, AProjectWithADistFolderKeepsItsSource) {
  work_.write("app/package.json", "{}");
  work_.write("app/src/main.js", "console.log(1)");
  work_.write("app/dist/index.html", "built");
  // The folder given is the project root, not dist. The site serves dist/index.html at its top
  // level, and the rest is kept as source.
  auto r = drovan({"deploy", (work_.path() / "app").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(source code kept)"), std::string::npos) << r.out;
  EXPECT_EQ(server_.fetch_site("app", "/").body, "built");
}

}  // namespace
}  // namespace drovan

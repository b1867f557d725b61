// Project keys and the release feed.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

TEST(Keys, ComeWithTheFirstDeployAndRotateTogether) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  EXPECT_EQ(svc.get("/api/projects/site/keys", token).status, 404);
  EXPECT_EQ(svc.post("/api/projects/site/keys/rotate", json(), token).status, 404);
  ASSERT_EQ(svc.deploy(token, "site", zip_of({{"index.html", "x"}})).status, 200);

  json keys = svc.get("/api/projects/site/keys", token).doc();
  EXPECT_EQ(keys["project"], "site");
  EXPECT_EQ(keys["url"], svc.url() + "/backend/site");
  std::string anon = keys["anonKey"], service = keys["serviceKey"];
  EXPECT_TRUE(anon.starts_with("drovan_anon_"));
  EXPECT_TRUE(service.starts_with("drovan_service_"));
  EXPECT_EQ(svc.get("/api/projects/site/keys", token).doc(), keys);

  json rotated = svc.post("/api/projects/site/keys/rotate", json(), token).doc();
  EXPECT_NE(rotated["anonKey"], anon);
  EXPECT_NE(rotated["serviceKey"], service);
  EXPECT_EQ(svc.get("/api/projects/site/keys", token).doc(), rotated);

  ASSERT_EQ(svc.deploy(token, "other", zip_of({{"index.html", "y"}})).status, 200);
  EXPECT_NE(svc.get("/api/projects/other/keys", token).doc()["anonKey"], rotated["anonKey"]);
}

TEST(ReleaseFeed, ServesTheFolderGivenAndNothingOutsideIt) {
  drovan::testing::TempDir releases;
  releases.write("latest.json", R"({"version":"0.1.3","url":"http://x/v0.1.3"})");
  releases.write("v0.1.3/SHA256SUMS", "abc  drovan-linux-x86_64\n");
  std::string exe(300000, 'E');
  releases.write("v0.1.3/drovan-linux-x86_64", exe);
  TestService svc([&](ServiceOptions& o) { o.releases_dir = releases.path(); });

  Reply latest = svc.get("/cli/latest.json");
  EXPECT_EQ(latest.status, 200);
  EXPECT_EQ(latest.header("Content-Type"), "application/json");
  EXPECT_EQ(latest.body, R"({"version":"0.1.3","url":"http://x/v0.1.3"})");
  EXPECT_EQ(svc.get("/cli/v0.1.3/drovan-linux-x86_64").body, exe);
  EXPECT_EQ(svc.get("/cli/v0.1.3/SHA256SUMS").header("Content-Type"), "text/plain; charset=utf-8");
  // Dropped in while the service runs.
  releases.write("latest.json", R"({"version":"0.1.4","url":"http://x/v0.1.4"})");
  EXPECT_NE(svc.get("/cli/latest.json").body.find("0.1.4"), std::string::npos);

  for (const char* path : {"/cli/missing.json", "/cli/v0.1.3", "/cli/v0.1.3/", "/cli/../drovan.db", "/cli/%2e%2e/x"}) {
    Reply r = svc.get(path);
    EXPECT_EQ(r.status, 404) << path;
  }

  TestService without;
  Reply none = without.get("/cli/latest.json");
  EXPECT_EQ(none.status, 404);
  EXPECT_NE(none.error().find("--releases"), std::string::npos);
}

}  // namespace
}  // namespace drovan::server::testing

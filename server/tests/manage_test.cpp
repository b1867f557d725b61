// Rollback, teardown and downloads, and that every project endpoint is
// closed to everyone but the project's owner.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

class Manage : public ::testing::Test {
 protected:
  void SetUp() override { token_ = svc_.signup("ann@example.com"); }
  void deploy(const std::string& project, const Files& files) {
    Reply r = svc_.deploy(token_, project, zip_of(files));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  TestService svc_;
  std::string token_;
};

TEST_F(Manage, RollbackGoesToThePreviousOrAGivenVersionAndTheSiteFollows) {
  for (const char* text : {"one", "two", "three"}) deploy("site", {{"index.html", text}});
  auto rollback = [&](const json& body) { return svc_.post("/api/projects/site/rollback", body, token_); };

  Reply r = rollback(json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.doc()["version"], 2);
  EXPECT_EQ(svc_.site("site", "/").body, "two");
  EXPECT_EQ(rollback(json::object()).doc()["version"], 1);
  EXPECT_EQ(svc_.site("site", "/").body, "one");
  Reply none = rollback(json::object());
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.error(), "site has no earlier version to roll back to");

  EXPECT_EQ(rollback({{"version", 3}}).doc()["version"], 3);
  EXPECT_EQ(svc_.site("site", "/").body, "three");
  json history = svc_.get("/api/projects/site/deployments", token_).doc();
  EXPECT_EQ(history[0]["isActive"], true);
  EXPECT_EQ(history[1]["isActive"], false);

  EXPECT_EQ(rollback({{"version", 99}}).status, 404);
  EXPECT_EQ(rollback({{"version", -1}}).status, 404);
  EXPECT_EQ(rollback({{"version", "2"}}).status, 400);
  EXPECT_EQ(rollback({{"version", 2.5}}).status, 400);
  EXPECT_EQ(svc_.post_raw("/api/projects/site/rollback", "{", "application/json", token_).status, 400);
  EXPECT_EQ(svc_.site("site", "/").body, "three");
}

TEST_F(Manage, TeardownRemovesEverythingAndFreesTheName) {
  deploy("site", {{"index.html", "x"}});
  deploy("site", {{"index.html", "y"}});
  Reply r = svc_.del("/api/projects/site", token_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.doc(), (json{{"deleted", true}, {"project", "site"}}));
  EXPECT_EQ(svc_.site("site", "/").status, 404);
  EXPECT_EQ(svc_.get("/api/projects", token_).doc(), json::array());
  EXPECT_EQ(svc_.get("/api/projects/site/deployments", token_).status, 404);
  EXPECT_TRUE(std::filesystem::is_empty(svc_.data_dir() / "data" / "sites"));
  EXPECT_EQ(svc_.del("/api/projects/site", token_).status, 404);

  std::string bob = svc_.signup("bob@example.com");
  Reply again = svc_.deploy(bob, "site", zip_of({{"index.html", "bob's"}}));
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.doc()["version"], 1);
}

TEST_F(Manage, DownloadsUnzipToWhatWasDeployed) {
  Files v1{{"index.html", "one"}, {"css/a.css", "a"}};
  Files v2{{"index.html", "two"}, {"js/app.js", "b"}, {"caf\xc3\xa9.txt", "c"}};
  deploy("site", v1);
  deploy("site", v2);
  auto sorted = [](Files f) {
    std::sort(f.begin(), f.end());
    return f;
  };

  Reply web = svc_.get("/api/projects/site/download/web", token_);
  ASSERT_EQ(web.status, 200) << web.body;
  EXPECT_EQ(web.header("Content-Type"), "application/zip");
  EXPECT_EQ(web.header("Content-Disposition"), "attachment; filename=\"site-v2-web.zip\"");
  EXPECT_EQ(sorted(unzip(web.body)), sorted(v2));

  Reply old = svc_.get("/api/projects/site/download/web?version=1", token_);
  EXPECT_EQ(old.header("Content-Disposition"), "attachment; filename=\"site-v1-web.zip\"");
  EXPECT_EQ(sorted(unzip(old.body)), sorted(v1));

  struct Case {
    const char* path;
    int status;
  } refused[] = {
      {"/api/projects/site/download/source", 404},  // nothing was kept
      {"/api/projects/site/download/other", 400},
      {"/api/projects/site/download/web?version=x", 400},
      {"/api/projects/site/download/web?version=7", 404},
      {"/api/projects/none/download/web", 404},
  };
  for (const Case& c : refused) {
    Reply r = svc_.get(c.path, token_);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_FALSE(r.error().empty()) << c.path;
  }
}

TEST_F(Manage, OnlyTheOwnerReachesAProject) {
  deploy("anns", {{"index.html", "ann's"}});
  std::string bob = svc_.signup("bob@example.com");
  struct Call {
    const char* method;
    const char* path;
  } calls[] = {
      {"GET", "/api/projects/anns/deployments"},   {"POST", "/api/projects/anns/rollback"},
      {"GET", "/api/projects/anns/download/web"},  {"GET", "/api/projects/anns/domains"},
      {"POST", "/api/projects/anns/domains"},      {"POST", "/api/projects/anns/domains/www.example.com/verify"},
      {"DELETE", "/api/projects/anns/domains/www.example.com"}, {"GET", "/api/projects/anns/keys"},
      {"POST", "/api/projects/anns/keys/rotate"},  {"DELETE", "/api/projects/anns"},
      {"GET", "/api/projects/anns/download/source"},
  };
  for (const Call& c : calls) {
    for (auto [token, status] : {std::pair{bob, 403}, {std::string(), 401}, {std::string("drovan_forged"), 401}}) {
      std::string method = c.method;
      Reply r = method == "GET"    ? svc_.get(c.path, token)
                : method == "POST" ? svc_.post(c.path, {{"domain", "www.example.com"}, {"version", 1}}, token)
                                   : svc_.del(c.path, token);
      EXPECT_EQ(r.status, status) << c.method << " " << c.path;
      EXPECT_FALSE(r.error().empty()) << c.method << " " << c.path;
    }
  }
  EXPECT_EQ(svc_.get("/api/projects", bob).doc(), json::array());
  EXPECT_EQ(svc_.site("anns", "/").body, "ann's");
  EXPECT_EQ(svc_.get("/api/projects/anns/deployments", token_).doc().size(), 1u);
  EXPECT_EQ(svc_.get("/api/projects/anns/domains", token_).doc(), json::array());
}

TEST_F(Manage, NoAccountReachesAnothersProjectThroughItsOwn) {
  deploy("anns", {{"index.html", "ann's"}});
  ASSERT_EQ(svc_.post("/api/projects/anns/domains", {{"domain", "www.example.com"}}, token_).status, 201);
  std::string bob = svc_.signup("bob@example.com");
  ASSERT_EQ(svc_.deploy(bob, "bobs", zip_of({{"index.html", "bob's"}})).status, 200);
  struct Call {
    const char* what;
    Reply reply;
    int status;
    const char* error_part;
  } calls[] = {
      {"deploy over it", svc_.deploy(bob, "anns", zip_of({{"index.html", "bob's"}})), 409, "taken by another account"},
      {"connect its domain", svc_.post("/api/projects/bobs/domains", {{"domain", "www.example.com"}}, bob), 409,
       "connected to another project"},
      {"verify its domain", svc_.post("/api/projects/bobs/domains/www.example.com/verify", json::object(), bob), 404,
       "not connected to bobs"},
      {"remove its domain", svc_.del("/api/projects/bobs/domains/www.example.com", bob), 404,
       "not connected to bobs"},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body;
    EXPECT_NE(c.reply.error().find(c.error_part), std::string::npos) << c.what << ": " << c.reply.body;
  }
  EXPECT_EQ(svc_.site("anns", "/").body, "ann's");
  json domains = svc_.get("/api/projects/anns/domains", token_).doc();
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0]["domain"], "www.example.com");
  EXPECT_EQ(svc_.get("/api/projects/bobs/domains", bob).doc(), json::array());
}

}  // namespace
}  // namespace drovan::server::testing

// Accounts and sessions through the HTTP API.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"
#include "support/test_service.h"

namespace drovan::server::testing {
namespace {

using drovan::testing::read_file;

TEST(Accounts, SignupLoginAndWhoamiAnswerTheRecordsTheClientReads) {
  TestService svc;
  Reply reg = svc.post("/api/auth/register", {{"email", "Ann@Example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(reg.status, 201) << reg.body;
  json s = reg.doc();
  ASSERT_TRUE(s["token"].is_string());
  EXPECT_EQ(s["token"].get<std::string>().size(), 7u + 43u);  // "drovan_" + 256 bits in base64url
  EXPECT_EQ(s["user"], (json{{"email", "Ann@Example.com"}, {"role", "user"}}));

  // Addresses compare without regard to case.
  Reply login = svc.post("/api/auth/login", {{"email", "ann@example.COM"}, {"password", "correct horse"}});
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.doc()["token"];
  EXPECT_NE(token, s["token"].get<std::string>());

  Reply who = svc.get("/api/auth/whoami", token);
  ASSERT_EQ(who.status, 200);
  EXPECT_EQ(who.doc(), (json{{"user", {{"email", "Ann@Example.com"}, {"role", "user"}}}}));
}

TEST(Accounts, RefusalsHaveAClearErrorAndStatus) {
  TestService svc;
  svc.signup("taken@example.com");
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* error_part;
  } cases[] = {
      {"/api/auth/register", R"({"email":"new@example.com","password":"short"})", 400, "at least 8 characters"},
      {"/api/auth/register", R"({"email":"not-an-address","password":"long enough"})", 400, "valid email"},
      {"/api/auth/register", R"({"email":"TAKEN@example.com","password":"long enough"})", 409, "already exists"},
      {"/api/auth/register", R"({"email":"x@example.com"})", 400, "\"password\""},
      {"/api/auth/register", R"({"email":"x@example.com","password":12345678})", 400, "\"password\""},
      {"/api/auth/register", R"({"email":"x@example.com",)", 400, "not valid JSON"},
      {"/api/auth/register", R"(["x@example.com"])", 400, "JSON object"},
      {"/api/auth/login", R"({"email":"taken@example.com","password":"wrong horse"})", 401, "Wrong email or password"},
      {"/api/auth/login", R"({"email":"nobody@example.com","password":"correct horse"})", 401,
       "Wrong email or password"},
  };
  for (const Case& c : cases) {
    Reply r = svc.post_raw(c.path, c.body, "application/json");
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.body << " -> " << r.body;
  }
  // Eight characters are enough, counted as characters, not bytes.
  EXPECT_EQ(svc.post("/api/auth/register", {{"email", "u@example.com"}, {"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}}).status, 400);
  EXPECT_EQ(svc.post("/api/auth/register", {{"email", "u@example.com"}, {"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}}).status, 201);
}

TEST(Accounts, TokensAreCheckedAndLogoutRevokesThem) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  for (const std::string& bad : {std::string(), std::string("drovan_nonsense"), token + "x"}) {
    Reply r = svc.get("/api/auth/whoami", bad);
    EXPECT_EQ(r.status, 401) << bad;
    EXPECT_FALSE(r.error().empty());
  }
  Reply basic = svc.get("/api/auth/whoami", "", {{"Authorization", "Basic " + token}});
  EXPECT_EQ(basic.status, 401);
  EXPECT_EQ(svc.get("/api/auth/whoami", "", {{"Authorization", "bearer " + token}}).status, 200);

  EXPECT_EQ(svc.post("/api/auth/logout", json::object(), token).status, 200);
  EXPECT_EQ(svc.get("/api/auth/whoami", token).status, 401);
}

TEST(Accounts, TheDatabaseHoldsNeitherPasswordsNorTokens) {
  TestService svc;
  std::string token = svc.signup("a@example.com", "my secret password");
  svc.stop();
  std::string db = read_file(svc.data_dir() / "data" / "drovan.db");
  std::string wal;
  try {
    wal = read_file(svc.data_dir() / "data" / "drovan.db-wal");
  } catch (const std::exception&) {
  }
  for (const std::string& secret : {std::string("my secret password"), token, token.substr(7)}) {
    EXPECT_EQ(db.find(secret), std::string::npos);
    EXPECT_EQ(wal.find(secret), std::string::npos);
  }
  EXPECT_NE((db + wal).find("scrypt$"), std::string::npos);
}

}  // namespace
}  // namespace drovan::server::testing

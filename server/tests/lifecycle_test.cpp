// The service as a program: it survives a restart with everything intact,
// clears what a crash left behind, and drovan-server starts, prints its
// address and stops on a signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

TEST(Lifecycle, ARestartKeepsAccountsSessionsVersionsDomainsAndKeys) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  ASSERT_EQ(svc.deploy(token, "site", zip_of({{"index.html", "one"}})).status, 200);
  ASSERT_EQ(svc.deploy(token, "site", zip_of({{"index.html", "two"}})).status, 200);
  ASSERT_EQ(svc.post("/api/projects/site/rollback", json::object(), token).status, 200);
  ASSERT_EQ(svc.post("/api/projects/site/domains", {{"domain", "www.example.com"}}, token).status, 201);
  json history = svc.get("/api/projects/site/deployments", token).doc();
  json keys = svc.get("/api/projects/site/keys", token).doc();
  json domains = svc.get("/api/projects/site/domains", token).doc();

  // What a crash mid-deploy leaves: a scratch folder, a version folder the
  // database never recorded.
  std::filesystem::path data = svc.data_dir() / "data";
  std::filesystem::create_directories(data / "tmp" / "deploy-stale" / "web");
  std::filesystem::create_directories(data / "sites" / "1" / "3" / "web");
  std::filesystem::create_directories(data / "sites" / "77" / "1");

  svc.restart();
  EXPECT_EQ(svc.get("/api/auth/whoami", token).status, 200);
  EXPECT_EQ(svc.get("/api/projects/site/deployments", token).doc(), history);
  EXPECT_EQ(svc.get("/api/projects/site/keys", token).doc(), keys);
  EXPECT_EQ(svc.get("/api/projects/site/domains", token).doc(), domains);
  EXPECT_EQ(svc.site("site", "/").body, "one");
  EXPECT_TRUE(std::filesystem::is_empty(data / "tmp"));
  EXPECT_FALSE(std::filesystem::exists(data / "sites" / "1" / "3"));
  EXPECT_FALSE(std::filesystem::exists(data / "sites" / "77"));
  // The next version number is not taken by the stray folder.
  Reply next = svc.deploy(token, "site", zip_of({{"index.html", "three"}}));
  EXPECT_EQ(next.doc()["version"], 3);
  EXPECT_EQ(svc.site("site", "/").body, "three");
}

TEST(Lifecycle, TheExecutablePrintsItsAddressServesAndStopsOnSignal) {
  drovan::testing::TempDir dir;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string data = (dir.path() / "data").string();
    ::execl(DROVAN_SERVER_EXE, DROVAN_SERVER_EXE, "--port", "0", "--data", data.c_str(), "--quiet", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  std::array<char, 512> line{};
  ASSERT_NE(std::fgets(line.data(), line.size(), f), nullptr);
  std::smatch m;
  std::string text = line.data();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << text;
  httplib::Client c(m[0].str());
  auto health = c.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "drovan.db"));

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(f);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Lifecycle, TheExecutableExplainsItsOptionsAndItsFailures) {
  drovan::testing::TempDir dir;
  using drovan::testing::run;
  auto help = run({.args = {"--help"}, .program = DROVAN_SERVER_EXE});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--address", "--port", "--data", "--releases", "--dns-server", "--max-upload-mb"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(run({.args = {"--port", "nope"}, .program = DROVAN_SERVER_EXE}).status, 2);

  dir.write("file", "not a folder");
  auto bad_data = run({.args = {"--port", "0", "--data", (dir.path() / "file").string()}, .program = DROVAN_SERVER_EXE});
  EXPECT_EQ(bad_data.status, 1);
  EXPECT_NE(bad_data.err.find("drovan-server: "), std::string::npos) << bad_data.err;
}

}  // namespace
}  // namespace drovan::server::testing

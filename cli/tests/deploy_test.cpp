// The deploy command as a user meets it, through the real executable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"
#include "support/zip_inspect.h"

namespace drovan {
namespace {

using testing::Reply;
using testing::run;
using testing::shown_path;
using testing::TempDir;
using testing::TestPeer;

class DeployCommand : public ::testing::Test {
 protected:
  testing::RunResult drovan(std::vector<std::string> args, std::string cwd = {}) {
    return run({.args = std::move(args), .env = env_, .home = home_.path().string(), .cwd = std::move(cwd)});
  }
  // Logged in, against the test peer.
  void log_in() {
    env_["DROVAN_TOKEN"] = "tok-123";
    env_["DROVAN_API_URL"] = peer_.url();
  }
  TempDir home_;  // no settings, so no token unless log_in()
  TempDir work_;
  TestPeer peer_;
  std::map<std::string, std::optional<std::string>> env_;
};

nlohmann::json deploy_answer(bool source_code = false) {
  return {{"project", "site"}, {"version", 7}, {"files", 2}, {"url", "https://site.drovan.test"},
          {"hasSourceCode", source_code}};
}

TEST_F(DeployCommand, DryRunListsTheSelectionWithoutLogin) {
  work_.write("site/index.html", "x");
  work_.write("site/assets/app.js", "x");
  work_.write("site/.env", "SECRET=1");
  work_.write("site/node_modules/x/index.js", "x");
  std::string dir = shown_path((work_ / "site").string());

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
  EXPECT_EQ(text.out, "Would deploy 0 files from " + shown_path(dir) + " as empty:\n");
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
  EXPECT_EQ(doc["dir"], shown_path((work_ / "My Site").string()));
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
      {{"deploy", (work_ / "page.html").string(), "--dry-run"},
       "Not a directory: " + shown_path((work_ / "page.html").string())},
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

TEST_F(DeployCommand, UploadsTheArchiveAndPrintsTheAnswer) {
  log_in();
  work_.write("site/index.html", "<h1>hi</h1>");
  work_.write("site/assets/app.js", "alert(1)");
  work_.write("site/.git/config", "x");
  peer_.on("POST", "/api/deploy/site", Reply::json(deploy_answer()));

  auto r = drovan({"deploy", "site"}, work_.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Deploying site → site\n  packed 2 files (0.0 MB)\n  uploading…\n");
  EXPECT_EQ(r.out,
            "✔ Deployed!\n\n"
            "  Project  site\n"
            "  Version  7\n"
            "  Files    2\n"
            "  URL      https://site.drovan.test\n\n");

  auto request = peer_.last_request();
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
  ASSERT_EQ(request.parts.size(), 1u);
  EXPECT_EQ(request.parts[0].name, "file");
  EXPECT_EQ(request.parts[0].file_name, "deploy.zip");
  auto zip = testing::inspect_zip(request.parts[0].content);
  ASSERT_EQ(zip.entries.size(), 2u);
  EXPECT_EQ(zip.entries[0].name, "assets/app.js");
  EXPECT_EQ(zip.entries[1].name, "index.html");
  EXPECT_EQ(testing::inflate_raw(zip.entries[1].data), "<h1>hi</h1>");
}

TEST_F(DeployCommand, JsonModePrintsOnlyTheAnswer) {
  log_in();
  work_.write("My Site/index.html", "x");
  peer_.on("POST", "/api/deploy/my-site", Reply::json(deploy_answer(true)));
  auto r = drovan({"--json", "deploy", (work_ / "My Site").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "  \"files\": 2,\n"
            "  \"hasSourceCode\": true,\n"
            "  \"project\": \"site\",\n"
            "  \"url\": \"https://site.drovan.test\",\n"
            "  \"version\": 7\n"
            "}\n");
}

TEST_F(DeployCommand, KeptSourceCodeIsNamedInTheTable) {
  log_in();
  work_.write("index.html", "x");
  peer_.on("POST", "/api/deploy/x", Reply::json(deploy_answer(true)));
  auto r = drovan({"deploy", "-p", "X"}, work_.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  Files    2 (source code kept)\n"), std::string::npos) << r.out;
  // The current directory itself is shown as ".".
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Deploying . → x");
}

TEST_F(DeployCommand, DirectoryOutsideTheCurrentOneIsShownInFull) {
  log_in();
  work_.write("site/index.html", "x");
  peer_.on("POST", "/api/deploy/site", Reply::json(deploy_answer()));
  TempDir elsewhere;
  auto r = drovan({"deploy", (work_ / "site").string()}, elsewhere.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Deploying " + shown_path((work_ / "site").string()) + " → site");
}

TEST_F(DeployCommand, LoginIsCheckedBeforeTheSelectionIsEmpty) {
  std::string dir = work_.path().string();
  auto logged_out = drovan({"deploy", dir});
  EXPECT_EQ(logged_out.status, 1);
  EXPECT_EQ(logged_out.err, "✖ Not logged in. Run `drovan login`, or set DROVAN_TOKEN\n");

  log_in();
  work_.write(".env", "x");
  work_.write("node_modules/a/index.js", "x");
  auto empty = drovan({"--json", "deploy", dir});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(nlohmann::json::parse(empty.err)["error"],
            "Nothing to deploy: " + shown_path(dir) + " has no files (after .drovanignore and the default excludes)");
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(DeployCommand, FileThatCannotBeReadStopsTheUpload) {
  log_in();
  // Listed with U+FFFD in place of the invalid byte; no file has that name.
  // On Windows a name with an unpaired surrogate would be listed so.
  work_.write("caf\xe9.html", "x");
  if (testing::client_is_windows()) {
    // wine lists this Unix name with U+FFFD too, but then opens the file by
    // that name: drovan.exe under wine sends it under the listed name.
    peer_.on("POST", "/api/deploy/p", Reply::json(deploy_answer()));
    auto r = drovan({"--json", "deploy", "-p", "p", work_.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    auto zip = testing::inspect_zip(peer_.last_request().parts.at(0).content);
    ASSERT_EQ(zip.entries.size(), 1u);
    EXPECT_EQ(zip.entries[0].name, "caf\uFFFD.html");
    return;
  }
  auto r = drovan({"deploy", "-p", "p", work_.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Deploying " + shown_path(work_.path().string()) +
                       " → p\n✖ reading caf\uFFFD.html: No such file or directory\n");
  EXPECT_TRUE(peer_.requests().empty());
}

// Names that Windows cannot store are fine names on Linux. drovan.exe under
// wine sees a Unix folder's names as they are; it could open such a file
// only as some other one or not at all, so it stops with the name instead.
TEST_F(DeployCommand, NamesWindowsCannotStoreStopTheWindowsClient) {
  for (const std::string name : {"q?.html", "a:b.html", "back\\slash.html", "tab\tname", "x|y", "dir*/in.html"}) {
    TempDir site;
    site.write("index.html", "x");
    site.write(name, "x");
    auto r = drovan({"--json", "deploy", "--dry-run", site.path().string()});
    if (testing::client_is_windows()) {
      std::string bad = name.substr(0, name.find('/'));
      EXPECT_EQ(r.status, 1) << name;
      EXPECT_EQ(nlohmann::json::parse(r.err)["error"], "IO error for operation on " + shown_path((site / bad).string()) +
                                                           ": not a valid file name on Windows");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(nlohmann::json::parse(r.out)["files"].size(), 2u) << name;
    }
  }
}

TEST_F(DeployCommand, RefusalsCarryTheServiceStatus) {
  log_in();
  work_.write("index.html", "x");
  peer_.on("POST", "/api/deploy/p", Reply::json({{"error", "Nothing changed since version 3"}}, 409));
  auto json = drovan({"--json", "deploy", "-p", "p", work_.path().string()});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "{\"error\":\"Nothing changed since version 3\",\"status\":409}\n");

  peer_.on("POST", "/api/deploy/p", Reply::json({{"error", "Invalid token"}}, 401));
  auto text = drovan({"deploy", "-p", "p", work_.path().string()});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("  uploading…\n✖ Invalid token\nSession expired or invalid — run: drovan login\n"),
            std::string::npos)
      << text.err;
}

// At a terminal packing and uploading show live lines; once they are over,
// the screen holds exactly what a redirected standard error receives.
TEST_F(DeployCommand, LiveProgressAtATerminalLeavesTheRedirectedLinesBehind) {
  log_in();
  work_.write("site/index.html", "<h1>hi</h1>");
  work_.write("site/assets/app.js", std::string(300000, 'x'));
  work_.write("unreadable/caf\xe9.html", "x");
  peer_.on("POST", "/api/deploy/site", Reply::json(deploy_answer()));
  peer_.on("POST", "/api/deploy/refused", Reply::json({{"error", "Nothing changed since version 3"}}, 409));
  struct Case {
    std::vector<std::string> args;
    bool packs, uploads;  // live lines expected
  } cases[] = {
      {{"deploy", "site"}, true, true},
      {{"deploy", "site", "-p", "refused"}, true, true},
      {{"deploy", "unreadable", "-p", "p"}, true, false},
      {{"--json", "deploy", "site"}, false, false},
      {{"--json", "deploy", "site", "-p", "refused"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    testing::RunOptions o{.args = c.args, .env = env_, .home = home_.path().string(), .cwd = work_.path().string()};
    auto redirected = run(o);
    o.terminal_err = true;
    auto terminal = run(o);
    EXPECT_EQ(terminal.status, redirected.status);
    EXPECT_EQ(terminal.out, redirected.out);
    EXPECT_EQ(testing::screen_of(terminal.tty), redirected.err) << terminal.tty;
    if (testing::client_is_windows()) {
      // wine's console draws a line where its cursor is, without a "\r"
      // when that is the start of the line, and wipes it with an erase of
      // its own. A live line is then text drawn more often than the notes
      // have it.
      auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
      };
      // wine lists the name that is not UTF-8 with U+FFFD and opens the file
      // by that name, so there drovan.exe reads it and goes on to upload.
      bool uploads = c.uploads || c.args[1] == "unreadable";
      for (auto [line, live] : {std::pair{"  packing… ", c.packs}, std::pair{"  uploading…", uploads}})
        EXPECT_EQ(count(terminal.tty, line) > count(redirected.err, line), live) << line << terminal.tty;
    } else {
      EXPECT_EQ(terminal.tty.find("\r  packing… ") != std::string::npos, c.packs) << terminal.tty;
      EXPECT_EQ(terminal.tty.find("\r  uploading…") != std::string::npos, c.uploads) << terminal.tty;
      if (c.args[0] == "--json") {
        EXPECT_EQ(testing::without_cr(terminal.tty), redirected.err);
      }
    }
  }
}

}  // namespace
}  // namespace drovan

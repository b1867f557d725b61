// list, history, rollback, teardown and download as a user meets them: the
// real executable against a scripted service, at a pseudo-terminal or with
// output redirected, in more than one time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::Reply;
using testing::RunOptions;
using testing::RunResult;
using testing::shown_path;
using testing::TempDir;
using testing::TestPeer;
using testing::without_cr;

const std::string kNotLoggedIn = "Not logged in. Run `drovan login`, or set DROVAN_TOKEN";

class Sites : public ::testing::Test {
 protected:
  RunResult drovan(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.args.push_back("--api-url");
    o.args.push_back(peer.url());
    o.home = home.path().string();
    o.cwd = work.path().string();
    env.emplace("DROVAN_TOKEN", "tok");
    env.emplace("TZ", "UTC0");
    o.env = std::move(env);
    o.terminal_in = terminal_in;
    o.terminal_out = terminal_out;
    o.input = input;
    return run(o);
  }
  // What the user saw: the terminal when there is one, else standard output.
  // wine's console draws on the terminal its own way: there, the screen.
  static std::string shown(const RunResult& r) {
    if (r.tty.empty()) return r.out;
    return testing::client_is_windows() ? testing::screen_of(r.tty) : without_cr(r.tty);
  }

  TempDir home, work;
  TestPeer peer;
  bool terminal_in = false, terminal_out = false;
  std::string input;
};

const json kProjects = json::array({
    {{"name", "blog"}, {"version", 3}, {"fileCount", 12}, {"deployedAt", "2025-03-04T16:05:00Z"},
     {"url", "https://blog.drovan.site"}, {"customDomain", "blog.example.com"}, {"extra", 1}},
    {{"name", "fresh"}},
    {{"name", "held"}, {"version", 1}, {"fileCount", 1}, {"deployedAt", "not a time"}, {"url", nullptr},
     {"suspendedReason", "abuse report"}},
});

TEST_F(Sites, ListText) {
  peer.on("GET", "/api/projects", Reply::json(kProjects));
  for (const char* name : {"list", "ls"}) {
    RunResult r = drovan({name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "  blog  v3 · 12 files · 2025-03-04 16:05\n"
              "    ↳ https://blog.drovan.site\n"
              "  fresh  - · - · never deployed\n"
              "  held  v1 · 1 files · not a time\n"
              "    suspended: abuse report\n"
              "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(peer.last_request().header("Authorization"), "Bearer tok");
}

TEST_F(Sites, ListTextAtATerminalInAnotherZone) {
  peer.on("GET", "/api/projects", Reply::json(json::array({kProjects[0]})));
  terminal_out = true;
  // A zone's name, and a rule (the only form Windows' C runtime reads).
  for (const char* zone : {"Asia/Tokyo", "JST-9"}) {
    RunResult r = drovan({"list"}, {{"TZ", zone}});
    EXPECT_EQ(shown(r),
              "  \x1b[36m\x1b[1mblog\x1b[0m\x1b[0m  \x1b[90mv3 · 12 files · 2025-03-05 01:05\x1b[0m\n"
              "    \x1b[90m↳ https://blog.drovan.site\x1b[0m\n\n")
        << zone;
  }
}

TEST_F(Sites, ListJsonAndEmptyForms) {
  peer.on("GET", "/api/projects", Reply::json(kProjects));
  RunResult r = drovan({"list", "--json"});
  EXPECT_EQ(r.status, 0);
  json doc = json::parse(r.out);
  EXPECT_EQ(doc[0], (json{{"customDomain", "blog.example.com"}, {"deployedAt", "2025-03-04T16:05:00Z"},
                          {"fileCount", 12}, {"name", "blog"}, {"url", "https://blog.drovan.site"}, {"version", 3}}));
  EXPECT_EQ(doc[1], (json{{"customDomain", nullptr}, {"deployedAt", nullptr}, {"fileCount", nullptr},
                          {"name", "fresh"}, {"url", nullptr}, {"version", nullptr}}));
  EXPECT_EQ(doc[2]["suspendedReason"], "abuse report");
  EXPECT_EQ(r.err, "");

  peer.on("GET", "/api/projects", Reply::json(json::array()));
  EXPECT_EQ(drovan({"ls", "--json"}).out, "[]\n");
  EXPECT_EQ(drovan({"ls"}).out, "No projects yet. Deploy one with: drovan deploy\n");
}

TEST_F(Sites, History) {
  json deployments = json::array({
      {{"version", 2}, {"isActive", true}, {"fileCount", 5}, {"hasSourceCode", true},
       {"createdAt", "2025-03-04T16:05:00+01:00"}},
      {{"version", 1}, {"isActive", false}, {"fileCount", 4}, {"hasSourceCode", false}, {"createdAt", "earlier"}},
  });
  peer.on("GET", "/api/projects/blog/deployments", Reply::json(deployments));
  RunResult r = drovan({"history", "blog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "  v2  5 files  2025-03-04 15:05 +src ← active\n  v1  4 files  earlier\n\n");

  json doc = json::parse(drovan({"history", "blog", "--json"}).out);
  EXPECT_EQ(doc[0], (json{{"createdAt", "2025-03-04T16:05:00+01:00"}, {"fileCount", 5}, {"hasSourceCode", true},
                          {"isActive", true}, {"version", 2}}));

  peer.on("GET", "/api/projects/blog/deployments", Reply::json(json::array()));
  r = drovan({"history", "blog"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // nothing at all, not an empty line
  EXPECT_EQ(drovan({"history", "blog", "--json"}).out, "[]\n");

  // One bad entry fails the whole call.
  peer.on("GET", "/api/projects/blog/deployments",
          Reply::json(json::array({{{"version", 2.0}, {"isActive", true}, {"fileCount", 5},
                                    {"hasSourceCode", true}, {"createdAt", "x"}}})));
  r = drovan({"history", "blog", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(json::parse(r.err)["error"].get<std::string>().rfind("error decoding response body: ", 0), 0u);
}

TEST_F(Sites, Rollback) {
  peer.on("POST", "/api/projects/blog/rollback", Reply::json({{"version", 4}, {"other", "x"}}));
  RunResult r = drovan({"rollback", "blog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✔ Rolled back blog to v4\n");
  EXPECT_EQ(peer.last_request().body, "{}");

  r = drovan({"rollback", "blog", "-v", "-2", "--json"});
  EXPECT_EQ(json::parse(r.out), (json{{"project", "blog"}, {"version", 4}}));
  EXPECT_EQ(peer.last_request().body, R"({"version":-2})");

  for (const json& answer : {json{{"version", "4"}}, json::object(), json{{"version", 4.5}}, json::array(),
                             json{{"version", 9223372036854775808ull}}, json{{"version", nullptr}}}) {
    peer.on("POST", "/api/projects/blog/rollback", Reply::json(answer));
    r = drovan({"rollback", "blog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✖ unexpected answer from the server\n") << answer;
  }
  peer.on("POST", "/api/projects/blog/rollback", Reply::json({{"error", "No earlier version"}}, 400));
  r = drovan({"rollback", "blog", "--json"});
  EXPECT_EQ(r.err, "{\"error\":\"No earlier version\",\"status\":400}\n");
}

TEST_F(Sites, TeardownRefusesWithoutATerminalOrInJson) {
  peer.on("DELETE", "/api/projects/blog", Reply::raw(204, ""));
  RunResult r = drovan({"teardown", "blog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✖ Refusing to tear down blog without --yes\n");
  terminal_in = true;
  r = drovan({"teardown", "blog", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "{\"error\":\"Refusing to tear down blog without --yes\",\"status\":null}\n");
  EXPECT_TRUE(peer.requests().empty());

  terminal_in = false;
  r = drovan({"teardown", "blog", "--yes", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": true,\n  \"project\": \"blog\"\n}\n");
  EXPECT_EQ(peer.last_request().method, "DELETE");
  EXPECT_EQ(drovan({"teardown", "blog", "-y"}).out, "✔ blog has been torn down.\n");
}

TEST_F(Sites, TeardownAsksAtATerminal) {
  peer.on("DELETE", "/api/projects/blog", Reply::raw(200, "not json"));
  terminal_in = true;
  struct Case {
    std::string answer;
    bool deletes;
  } cases[] = {{"y\n", true}, {"  Y \n", true}, {"n\n", false}, {"\n", false}, {"yes\n", false},
               {"YES\n", false},
               // The end of input: Ctrl+D at a POSIX terminal, Ctrl+Z and
               // Enter at a Windows console.
               {testing::client_is_windows() ? "\x1a\n" : "\x04", false}};
  for (const auto& c : cases) {
    size_t before = peer.requests().size();
    input = c.answer;
    RunResult r = drovan({"teardown", "blog"});
    EXPECT_EQ(r.status, 0) << c.answer << r.err;
    EXPECT_NE(r.err.find("\nTear down blog? This cannot be undone. [y/N] "), std::string::npos) << r.err;
    EXPECT_EQ(peer.requests().size() - before, c.deletes ? 1u : 0u) << c.answer;
    if (c.deletes) {
      EXPECT_EQ(r.out, "✔ blog has been torn down.\n");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Aborted.\n"), std::string::npos) << r.err;
    }
  }
  // At a terminal the question is yellow with the name in bold inside.
  terminal_out = true;
  input = "n\n";
  RunResult r = drovan({"teardown", "blog"});
  EXPECT_NE(r.err.find("\x1b[33m\nTear down \x1b[1mblog\x1b[0m? This cannot be undone. [y/N] \x1b[0m"),
            std::string::npos)
      << r.err;
}

TEST_F(Sites, DownloadWritesTheFileWhole) {
  peer.on("GET", "/api/projects/blog/download/web", Reply::raw(200, "PK-web", "application/zip"));
  RunResult r = drovan({"download", "blog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("blog-web.zip"), "PK-web");
  EXPECT_EQ(r.out, "✔ Saved to " + shown_path("./blog-web.zip") + "\n");
  EXPECT_EQ(r.err, "Downloading web files of blog…\n");

  peer.on("GET", "/api/projects/blog/download/source",
          Reply::raw(200, "PK-src", "application/zip")
              .with_header("Content-Disposition", "attachment; filename=\"blog-v2-source.zip\""));
  r = drovan({"download", "blog", "--source", "-v", "2", "-o", shown_path("a/b/c"), "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json::parse(r.out), (json{{"bytes", 6},
                                      {"path", shown_path("a/b/c/blog-v2-source.zip")},
                                      {"project", "blog"},
                                      {"type", "source"}}));
  EXPECT_EQ(work.read("a/b/c/blog-v2-source.zip"), "PK-src");
  EXPECT_EQ(peer.last_request().target, "/api/projects/blog/download/source?version=2");

  // Without a suggested name the version is not part of it.
  r = drovan({"download", "blog", "-v", "2"});
  EXPECT_EQ(work.read("blog-web.zip"), "PK-web");
}

TEST_F(Sites, DownloadFailuresKeepAnEarlierFile) {
  work.write("blog-web.zip", "earlier");
  peer.on("GET", "/api/projects/blog/download/web", Reply::json({{"error", "Project not found"}}, 404));
  RunResult r = drovan({"download", "blog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Downloading web files of blog…\n✖ Project not found\n");
  EXPECT_EQ(work.read("blog-web.zip"), "earlier");

  // The target is a directory: the write fails, the directory and what is
  // in it stay, and no temporary file is left beside it.
  peer.on("GET", "/api/projects/blog/download/web", Reply::raw(200, "PK", "application/zip"));
  work.write("out/blog-web.zip/keep", "x");
  r = drovan({"download", "blog", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("✖ writing " + shown_path("out/blog-web.zip") + ": "), std::string::npos) << r.err;
  EXPECT_EQ(work.read("out/blog-web.zip/keep"), "x");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(work / "out")) (void)e, ++entries;
  EXPECT_EQ(entries, 1);

  // An output directory that cannot be created: the system's error alone.
  work.write("file", "x");
  r = drovan({"download", "blog", "-o", "file/sub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Downloading web files of blog…\n✖ Not a directory\n");
}

// An output folder past the 260 characters the older Windows functions
// take. (wine has no such limit; under wine this shows that the long form
// works.)
TEST_F(Sites, DownloadIntoALongPath) {
  peer.on("GET", "/api/projects/blog/download/web", Reply::raw(200, "PK-web", "application/zip"));
  std::string deep = "out";
  for (int i = 0; i < 12; ++i) deep += "/a-folder-name-of-thirty-chars-" + std::to_string(i);
  RunResult r = drovan({"download", "blog", "-o", shown_path(deep), "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["path"], shown_path(deep + "/blog-web.zip"));
  EXPECT_EQ(work.read(deep + "/blog-web.zip"), "PK-web");
}

TEST_F(Sites, EveryCommandNeedsALoginBeforeAnythingElse) {
  terminal_in = true;
  for (auto args : std::vector<std::vector<std::string>>{
           {"list"}, {"history", "p"}, {"rollback", "p"}, {"teardown", "p"}, {"download", "p"}}) {
    RunResult r = drovan(args, {{"DROVAN_TOKEN", std::nullopt}});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "✖ " + kNotLoggedIn + "\n") << args[0];
    args.push_back("--json");
    r = drovan(args, {{"DROVAN_TOKEN", std::nullopt}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "{\"error\":\"" + kNotLoggedIn + "\",\"status\":null}\n");
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Sites, ExpiredSessionShowsTheHint) {
  peer.on("GET", "/api/projects", Reply::json({{"error", "Invalid or expired token"}}, 401));
  RunResult r = drovan({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✖ Invalid or expired token\nSession expired or invalid — run: drovan login\n");
  r = drovan({"list", "--json"});
  EXPECT_EQ(r.err, "{\"error\":\"Invalid or expired token\",\"status\":401}\n");
  terminal_out = true;
  r = drovan({"list"});
  EXPECT_EQ(r.err,
            "\x1b[31m✖\x1b[0m Invalid or expired token\n"
            "\x1b[33mSession expired or invalid — run: drovan login\x1b[0m\n");
  r = drovan({"list"}, {{"NO_COLOR", ""}});
  EXPECT_EQ(r.err, "✖ Invalid or expired token\nSession expired or invalid — run: drovan login\n");
}

}  // namespace
}  // namespace drovan

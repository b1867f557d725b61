// list, history, rollback, download and teardown against a real
// drovan-server, checked by what the site then serves and by unzipping
// what was downloaded.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e_session.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::RunResult;
namespace fs = std::filesystem;

// Builds up project versions with the client, then lists, rolls back, downloads and tears them
// down, checking against the served site or the extracted archive. The deploy helper adds a
// version from a map of file names to contents, and the unzip helper returns the same kind of map,
// so an upload and its download compare directly. Version numbers follow the order of the deploy
// calls within a test.
class E2eSites : public testing::E2eSession {
 protected:
  void SetUp() override { sign_up(); }
  // Deploys `files` as the project's next version.
  void deploy(const std::string& project, const std::map<std::string, std::string>& files) {
    fs::path dir = work_.path() / "src" / project;
    // Clears the previous version's files; otherwise one left out of `files` would be deployed
    // again. In the download test, css/site.css from version 1 would turn up in version 2.
    fs::remove_all(dir);
    for (const auto& [name, content] : files) work_.write("src/" + project + "/" + name, content);
    RunResult r = drovan({"deploy", dir.string(), "--project", project});
    // ASSERT returns from this helper alone, so after a failed deploy the calling test still goes
    // on to its next line.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The files of a zip as unzip extracts them.
  std::map<std::string, std::string> unzipped(const fs::path& archive) {
    // The folder is named after the archive, so several archives can be extracted in one test
    // without mixing their files.
    fs::path out = work_.path() / ("unzipped-" + archive.filename().string());
    testing::RunOptions o;
    o.program = "/usr/bin/unzip";
    o.args = {"-q", archive.string(), "-d", out.string()};
    EXPECT_EQ(testing::run(o).status, 0) << archive;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file()) files[fs::relative(e.path(), out).string()] = testing::read_file(e.path());
    return files;
  }
  // The file in `dir` that a download's document names.
  static fs::path named_file(const json& doc, const fs::path& dir) {
    // Walks the folder and compares each entry in its shown form, because `path` in the document
    // is in that form and may differ from the path on disk.
    for (const auto& e : fs::directory_iterator(dir))
      if (testing::shown_path(e.path().string()) == doc["path"]) return e.path();
    // Records the failure but still returns a path, as the function needs a result; the caller
    // then fails on that file too.
    ADD_FAILURE() << doc["path"] << " is not in " << dir;
    return dir / "missing";
  }
};

TEST_F(E2eSites, ListHistoryAndRollbackThatTheSiteFollows) {
  deploy("blog", {{"index.html", "one"}});
  // Version 2 changes one file and adds another, so a rollback can be seen both in the page and in
  // extra.css disappearing.
  deploy("blog", {{"index.html", "two"}, {"extra.css", "x"}});

  json list = drovan_json({"ls"});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "blog");
  EXPECT_EQ(list[0]["version"], 2);
  EXPECT_EQ(list[0]["fileCount"], 2);
  EXPECT_EQ(list[0]["url"], server_.site_url("blog"));
  RunResult text = drovan({"list"});
  EXPECT_NE(text.out.find("v2 · 2 files · "), std::string::npos) << text.out;

  json history = drovan_json({"history", "blog"});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["version"], 2);
  EXPECT_EQ(history[0]["isActive"], true);

  // Without --version the rollback goes to the version before the active one, here from 2 to 1.
  EXPECT_EQ(drovan_json({"rollback", "blog"}), (json{{"project", "blog"}, {"version", 1}}));
  EXPECT_EQ(server_.fetch_site("blog", "/").body, "one");
  // The file exists in version 2 alone, so a 404 shows that the whole version was switched, not
  // just the page.
  EXPECT_EQ(server_.fetch_site("blog", "/extra.css").status, 404);
  EXPECT_NE(drovan({"history", "blog"}).out.find("v1  1 files"), std::string::npos);

  // Naming a version also allows moving forward: version 2 is still there after the rollback to 1.
  RunResult forward = drovan({"rollback", "blog", "--version", "2"});
  EXPECT_EQ(forward.status, 0);
  EXPECT_NE(forward.out.find("Rolled back blog to v2"), std::string::npos) << forward.out;
  EXPECT_EQ(server_.fetch_site("blog", "/").body, "two");

  RunResult missing = drovan({"rollback", "blog", "--version", "9", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(error_of(missing)["status"], 404);
}

TEST_F(E2eSites, DownloadsUnzipToWhatWasDeployed) {
  std::map<std::string, std::string> v1{{"index.html", "one"}, {"css/site.css", "body{}"}};
  // Shares just index.html with version 1, so a mix of the two would show up. "a b.svg" checks
  // that a space in a name survives the upload and the archive.
  std::map<std::string, std::string> v2{{"index.html", "two"}, {"js/app.js", "run()"}, {"img/a b.svg", "<svg/>"}};
  deploy("site", v1);
  deploy("site", v2);

  // Two levels that this test does not create, so the download has to make them.
  fs::path out = work_.path() / "downloads" / "nested";
  json live = drovan_json({"download", "site", "--out", out.string()});
  EXPECT_EQ(live["type"], "web");
  EXPECT_EQ(live["path"], testing::shown_path((out / "site-v2-web.zip").string()));
  EXPECT_EQ(live["bytes"], fs::file_size(out / "site-v2-web.zip"));
  // Map equality covers names and contents, so a missing, extra or altered file fails.
  EXPECT_EQ(unzipped(out / "site-v2-web.zip"), v2);

  // Version 2 is live, so this shows that an older version can be fetched without rolling back.
  json old = drovan_json({"download", "site", "--version", "1", "--out", out.string()});
  EXPECT_EQ(unzipped(named_file(old, out)), v1);

  // A project with a dist/ folder: the source download is the whole upload.
  std::map<std::string, std::string> app{{"package.json", "{}"}, {"src/main.js", "x"}, {"dist/index.html", "built"}};
  deploy("app", app);
  json source = drovan_json({"download", "app", "--source", "--out", out.string()});
  EXPECT_EQ(source["type"], "source");
  EXPECT_EQ(unzipped(named_file(source, out)), app);
  // This project was uploaded without a dist/ folder, so it has no separate source to download,
  // and the service answers 404.
  RunResult none = drovan({"download", "site", "--source", "--json"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(error_of(none)["status"], 404);
}

TEST_F(E2eSites, TeardownNeedsYesWithoutATerminalAndRemovesTheSite) {
  deploy("gone", {{"index.html", "here"}});
  // The run has no terminal to ask for confirmation, so the command must stop, and the fetch below
  // shows that the site is untouched.
  RunResult refused = drovan({"teardown", "gone"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Refusing to tear down gone without --yes"), std::string::npos);
  EXPECT_EQ(server_.fetch_site("gone", "/").body, "here");

  EXPECT_EQ(drovan_json({"teardown", "gone", "--yes"}), (json{{"deleted", true}, {"project", "gone"}}));
  EXPECT_EQ(server_.fetch_site("gone", "/").status, 404);
  // The project is gone from the account as well as from the web; the list is an empty array, not
  // an error.
  EXPECT_EQ(drovan_json({"list"}), json::array());
  EXPECT_NE(drovan({"list"}).out.find("No projects yet"), std::string::npos);
}

}  // namespace
}  // namespace drovan

// Uploads that must be refused with a clear 4xx error, storing nothing and
// leaving the live version and the service as they were.
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

std::string incompressible(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir)) ++n;
  return n;
}

struct Hostile {
  std::string what;
  std::string body;
  int status;
  const char* error_part;
};

std::vector<Hostile> hostile_uploads() {
  std::string good = zip_of({{"index.html", "<h1>new</h1>"}, {"a.css", "x"}});
  std::vector<Hostile> out = {
      {"not a zip", "this is not an archive", 400, "not a valid ZIP archive"},
      {"truncated", good.substr(0, good.size() / 2), 400, "not a valid ZIP archive"},
      {"empty archive", build_zip({}), 400, "no files"},
      {"bomb past the unpacked limit", zip_of({{"index.html", std::string(5 << 20, '\0')}}), 413, "unpacks to more"},
      {"lying sizes",
       build_zip({{"index.html", std::string(1 << 20, 'a'), 0x81A40000, true, true, 100}}), 400,
       "larger than the archive says"},
      {"too many files", [] {
         std::vector<std::pair<std::string, std::string>> files;
         for (int i = 0; i < 51; ++i) files.emplace_back("f" + std::to_string(i) + ".html", "x");
         return zip_of(files);
       }(), 413, "the limit is 50"},
      {"upload over the limit", zip_of({{"index.html", incompressible(3 << 20)}}), 413, "larger than the limit"},
      {"symbolic link", build_zip({{"index.html", "x"}, {"link", "/etc/passwd", 0xA1FF0000}}), 400, "symbolic link"},
      {"encrypted entry", build_zip({{"index.html", "x", 0x81A40000, true, true, std::nullopt, 1}}), 400, "encrypted"},
      {"file and folder of one name", zip_of({{"a", "x"}, {"a/b.html", "y"}}), 400, "conflicts"},
      {"duplicate names", zip_of({{"index.html", "x"}, {"index.html", "y"}}), 400, "not a valid ZIP archive"},
  };
  // Control bytes are checked as stored: the ZIP library reads NUL as a
  // space and, without the UTF-8 flag, ESC and the like as CP437 symbols.
  for (const std::string name : {"../evil.html", "/abs.html", "a\\b.html", "C:/x.html", "c:x.html", "ok/../../x.html",
                                 "./index.html", "a//b.html", "index.html\x1b", "\x1b[31mred.html",
                                 "a\x01\x02.html", "del\x7f.html", "dir\x1f/x.html"}) {
    // The bad entry comes last, after good ones that must not be written.
    out.push_back({"name " + name, zip_of({{"index.html", "x"}, {"z.css", "y"}, {name, "evil"}}), 400, "unsafe name"});
  }
  for (const std::string& name : {std::string("index.html\0", 11), std::string("a\0b.html", 8)})
    out.push_back({"NUL in name " + name, zip_of({{"index.html", "x"}, {name, "evil"}}), 400, "unsafe name"});
  return out;
}

TEST(HostileUploads, AreRefusedStoreNothingAndKeepTheLiveVersion) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  ASSERT_EQ(svc.deploy(token, "live", zip_of({{"index.html", "<h1>v1</h1>"}})).status, 200);
  std::filesystem::path data = svc.data_dir() / "data";
  std::size_t sites_before = entries_in(data / "sites");

  for (const Hostile& h : hostile_uploads()) {
    for (const char* project : {"live", "fresh"}) {
      Reply r = svc.deploy(token, project, h.body);
      EXPECT_EQ(r.status, h.status) << h.what << ": " << r.body;
      EXPECT_NE(r.error().find(h.error_part), std::string::npos) << h.what << ": " << r.body;
    }
    EXPECT_EQ(entries_in(data / "tmp"), 0u) << h.what;
    EXPECT_EQ(entries_in(data / "sites"), sites_before) << h.what;
  }
  json list = svc.get("/api/projects", token).doc();
  ASSERT_EQ(list.size(), 1u);  // "fresh" was never created
  EXPECT_EQ(list[0]["version"], 1);
  EXPECT_EQ(svc.site("live", "/").body, "<h1>v1</h1>");
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil.html") && std::filesystem::file_size("/tmp/evil.html") == 4);
}

TEST(HostileUploads, FormsWithoutTheFilePartAreRefused) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  std::string site = zip_of({{"index.html", "x"}});
  Reply raw = svc.post_raw("/api/deploy/my-site", site, "application/zip", token);
  EXPECT_EQ(raw.status, 400);
  EXPECT_NE(raw.error().find("multipart"), std::string::npos) << raw.body;

  httplib::Client c(svc.url());
  httplib::MultipartFormDataItems wrong_name{{"archive", site, "deploy.zip", "application/zip"}};
  auto r = c.Post("/api/deploy/my-site", {{"Authorization", "Bearer " + token}}, wrong_name);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("no file part named"), std::string::npos) << r->body;
  EXPECT_EQ(svc.get("/api/projects", token).doc(), json::array());
}

TEST(HostileUploads, MalformedRequestsElsewhereGetJsonErrors) {
  TestService svc;
  std::string token = svc.signup("a@example.com");
  Reply big = svc.post_raw("/api/auth/login", std::string(2 << 20, ' '), "application/json");
  EXPECT_EQ(big.status, 413);
  EXPECT_FALSE(big.error().empty());
  Reply bad = svc.post_raw("/api/projects/x/rollback", "{", "application/json", token);
  EXPECT_EQ(bad.status, 404);  // the project is checked before the body
  Reply unknown = svc.get("/api/nope", token);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.error(), "No such endpoint: GET /api/nope");
  EXPECT_EQ(svc.get("/api/health").status, 200);
}

}  // namespace
}  // namespace drovan::server::testing

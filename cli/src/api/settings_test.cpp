#include "api/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "common/error.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace drovan {
namespace {

using testing::TempDir;

// Each test gets a fresh home and no DROVAN_* variables from the outside.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"DROVAN_CONFIG_PATH", "DROVAN_TOKEN", "DROVAN_API_URL", "USERPROFILE"}) ::unsetenv(v);
    ::setenv("HOME", home.path().c_str(), 1);
  }
  std::filesystem::path config() const { return home / ".drovan/config.json"; }
  TempDir home;
};

TEST_F(SettingsTest, PathRules) {
  EXPECT_EQ(settings_path(), config());
  ::setenv("DROVAN_CONFIG_PATH", "", 1);  // empty: ignored
  EXPECT_EQ(settings_path(), config());
  ::setenv("DROVAN_CONFIG_PATH", "/some/where/s.json", 1);
  EXPECT_EQ(settings_path(), "/some/where/s.json");
  ::unsetenv("DROVAN_CONFIG_PATH");
  ::unsetenv("HOME");
  ::setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(settings_path(), "/profile/.drovan/config.json");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(settings_path(), ".drovan/config.json");
  ::setenv("HOME", "", 1);  // set but empty: no fallback to USERPROFILE
  ::setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(settings_path(), ".drovan/config.json");
}

TEST_F(SettingsTest, UnusableFilesReadAsEmptySettings) {
  const char* contents[] = {"[1,2]", "not json", "\"text\"", "null", "", "{\"a\":", "\xff\xfe{}"};
  for (const char* c : contents) {
    home.write(".drovan/config.json", c);
    EXPECT_EQ(load_settings(), Settings::object()) << c;
  }
  std::filesystem::remove(config());
  EXPECT_EQ(load_settings(), Settings::object());
  std::filesystem::create_directories(config());  // a directory where the file should be
  EXPECT_EQ(load_settings(), Settings::object());
}

TEST_F(SettingsTest, WrittenSortedWithTwoSpacesAndNoFinalNewline) {
  ::setenv("DROVAN_API_URL", "http://localhost:9/", 1);
  home.write(".drovan/config.json", R"({"skillVersion":"0.1.2","zeta":[1,{"b":1,"a":2}]})");
  save_login("tok", "me@example.com", std::string("http://localhost:9///"));
  EXPECT_EQ(home.read(".drovan/config.json"),
            "{\n"
            "  \"apiUrl\": \"http://localhost:9\",\n"
            "  \"email\": \"me@example.com\",\n"
            "  \"skillVersion\": \"0.1.2\",\n"
            "  \"token\": \"tok\",\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": 2,\n"
            "      \"b\": 1\n"
            "    }\n"
            "  ]\n"
            "}");
  struct stat st;
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, LoginWithoutUrlKeepsTheSavedOneAndLogoutKeepsOtherKeys) {
  home.write(".drovan/config.json", R"({"apiUrl":"http://saved","skillVersion":"0.1.2","x":true})");
  save_login("t1", "a@b.c", std::nullopt);
  Settings s = load_settings();
  EXPECT_EQ(s["apiUrl"], "http://saved");
  EXPECT_EQ(s["token"], "t1");
  clear_login();
  EXPECT_EQ(load_settings(), Settings::parse(R"({"apiUrl":"http://saved","skillVersion":"0.1.2","x":true})"));
}

TEST_F(SettingsTest, LogoutWithoutFileCreatesEmptyObject) {
  ::setenv("DROVAN_CONFIG_PATH", (home / "deep/er/config.json").c_str(), 1);
  clear_login();
  clear_login();
  EXPECT_EQ(home.read("deep/er/config.json"), "{}");
  struct stat st;
  ASSERT_EQ(::stat((home / "deep/er").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home / "deep/er/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, TokenResolution) {
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": 42})");  // wrong type: absent
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": ""})");
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": "saved"})");
  EXPECT_EQ(resolve_token(), "saved");
  ::setenv("DROVAN_TOKEN", " \t env-token \n", 1);
  EXPECT_EQ(resolve_token(), "env-token");
  ::setenv("DROVAN_TOKEN", " \u3000 ", 1);  // Unicode blanks only: ignored
  EXPECT_EQ(resolve_token(), "saved");
  ::setenv("DROVAN_TOKEN", "bad\xff", 1);  // not valid Unicode: unset
  EXPECT_EQ(resolve_token(), "saved");
}

TEST_F(SettingsTest, ApiUrlResolution) {
  EXPECT_EQ(resolve_api_url(std::nullopt), "https://drovan.dev");
  home.write(".drovan/config.json", R"({"apiUrl": ""})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "https://drovan.dev");
  home.write(".drovan/config.json", R"({"apiUrl": "http://saved/"})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
  ::setenv("DROVAN_API_URL", "   ", 1);
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
  ::setenv("DROVAN_API_URL", " http://env/", 1);  // blank kept, slash dropped
  EXPECT_EQ(resolve_api_url(std::nullopt), " http://env");
  EXPECT_EQ(resolve_api_url(std::string("http://flag///")), "http://flag");
  EXPECT_EQ(resolve_api_url(std::string("")), "");
  // Every trailing "/" goes, from every source; nothing else does.
  struct Case {
    const char* flag;
    const char* resolved;
  };
  for (const Case& c : {Case{"///", ""}, Case{"http://x/a//", "http://x/a"}, Case{"http://x/a/ ", "http://x/a/ "},
                        Case{"http://x//a", "http://x//a"}}) {
    EXPECT_EQ(resolve_api_url(std::string(c.flag)), c.resolved) << c.flag;
  }
  ::setenv("DROVAN_API_URL", "http://env//", 1);
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://env");
  ::unsetenv("DROVAN_API_URL");
  home.write(".drovan/config.json", R"({"apiUrl": "http://saved///"})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
}

TEST_F(SettingsTest, WriteOverADirectoryFailsAndLeavesItAlone) {
  auto target = home / "cfg";
  home.write("cfg/inside", "x");
  ::setenv("DROVAN_CONFIG_PATH", target.c_str(), 1);
  try {
    save_login("new", "a@b.c", std::nullopt);
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "writing " + target.string() + ": Is a directory");
  }
  EXPECT_EQ(home.read("cfg/inside"), "x");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// A write that stops halfway (a full disk, a quota) keeps the old file and
// removes its temporary one.
TEST_F(SettingsTest, AWriteThatFailsHalfwayLeavesNothingBehind) {
  home.write(".drovan/config.json", R"({"token":"keep"})");
  try {
    testing::FileSizeLimit limit(8);
    save_login("a-token-longer-than-the-limit", "a@b.c", std::nullopt);
    ADD_FAILURE() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "writing " + config().string() + ": File too large");
  }
  EXPECT_EQ(home.read(".drovan/config.json"), R"({"token":"keep"})");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home / ".drovan")) (void)e, ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(SettingsTest, FailedWritesLeaveTheOldFileAndNameThePath) {
  home.write(".drovan/config.json", R"({"token":"keep"})");
  ::chmod(home.path().c_str(), 0755);
  ::chmod((home / ".drovan").c_str(), 0555);
  ::chmod(config().c_str(), 0644);
  {
    testing::Unprivileged as_another_user;
    try {
      save_login("new", "a@b.c", std::nullopt);
      ADD_FAILURE() << "expected a failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "writing " + config().string());
      ASSERT_NE(e.cause(), nullptr);
      EXPECT_EQ(e.cause()->message(), "Permission denied");
    }
  }
  EXPECT_EQ(home.read(".drovan/config.json"), R"({"token":"keep"})");
}

TEST_F(SettingsTest, DirectoryThatCannotBeCreatedIsReported) {
  home.write("blocker", "a file, not a directory");
  ::setenv("DROVAN_CONFIG_PATH", (home / "blocker/sub/config.json").c_str(), 1);
  try {
    clear_login();
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "creating " + (home / "blocker/sub").string());
    EXPECT_EQ(e.cause()->message(), "Not a directory");
  }
}

// Saves replace the file whole, so a reader never meets a half-written file
// (which it would take for empty settings, dropping the token on its next save).
TEST_F(SettingsTest, ReaderNeverSeesAPartialFileDuringWrites) {
  Settings big = Settings::object();
  big["token"] = "t";
  big["padding"] = std::string(200000, 'x');
  save_settings(big);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      Settings s = load_settings();
      if (s.value("token", "") != "t") ++bad;
      ++reads;
    }
  });
  for (int i = 0; i < 300; ++i) {
    big["n"] = i;
    save_settings(big);
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // No temporary files are left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home / ".drovan")) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace drovan

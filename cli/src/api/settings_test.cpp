#include "api/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/error.h"
#include "support/environment.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "support/file_size_limit.h"
#include "support/unprivileged.h"
#endif

namespace drovan {
namespace {

using testing::set_env;
using testing::set_env_not_text;
using testing::TempDir;
using testing::text_of;
using testing::unset_env;

using testing::names_in;
using Names = std::vector<std::string>;

// Each test gets a fresh home and no DROVAN_* variables from the outside.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"DROVAN_CONFIG_PATH", "DROVAN_TOKEN", "DROVAN_API_URL", "USERPROFILE"}) unset_env(v);
    set_env("HOME", text_of(home.path()));
  }
  std::filesystem::path config() const { return home.path() / ".drovan" / "config.json"; }
  TempDir home;
};

TEST_F(SettingsTest, PathRules) {
  EXPECT_EQ(settings_path(), config());
  set_env("DROVAN_CONFIG_PATH", "");  // empty: ignored
  EXPECT_EQ(settings_path(), config());
  set_env("DROVAN_CONFIG_PATH", "/some/where/s.json");
  EXPECT_EQ(settings_path(), "/some/where/s.json");
  unset_env("DROVAN_CONFIG_PATH");
  unset_env("HOME");
  set_env("USERPROFILE", "/profile");
  EXPECT_EQ(settings_path(), "/profile/.drovan/config.json");
  unset_env("USERPROFILE");
  EXPECT_EQ(settings_path(), ".drovan/config.json");
  set_env("HOME", "");  // set but empty: no fallback to USERPROFILE
  set_env("USERPROFILE", "/profile");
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
  set_env("DROVAN_API_URL", "http://localhost:9/");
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
#ifndef _WIN32
  // Windows has no permission bits: the profile folder's access rules
  // protect the file there.
  struct stat st;
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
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
  set_env("DROVAN_CONFIG_PATH", text_of(home / "deep/er/config.json"));
  clear_login();
  clear_login();
  EXPECT_EQ(home.read("deep/er/config.json"), "{}");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((home / "deep/er").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home / "deep/er/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(SettingsTest, TokenResolution) {
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": 42})");  // wrong type: absent
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": ""})");
  EXPECT_FALSE(resolve_token());
  home.write(".drovan/config.json", R"({"token": "saved"})");
  EXPECT_EQ(resolve_token(), "saved");
  set_env("DROVAN_TOKEN", " \t env-token \n");
  EXPECT_EQ(resolve_token(), "env-token");
  set_env("DROVAN_TOKEN", " \u3000 ");  // Unicode blanks only: ignored
  EXPECT_EQ(resolve_token(), "saved");
  set_env_not_text("DROVAN_TOKEN");  // not valid Unicode: unset
  EXPECT_EQ(resolve_token(), "saved");
}

TEST_F(SettingsTest, ApiUrlResolution) {
  EXPECT_EQ(resolve_api_url(std::nullopt), "https://drovan.dev");
  home.write(".drovan/config.json", R"({"apiUrl": ""})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "https://drovan.dev");
  home.write(".drovan/config.json", R"({"apiUrl": "http://saved/"})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
  set_env("DROVAN_API_URL", "   ");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
  set_env("DROVAN_API_URL", " http://env/");  // blank kept, slash dropped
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
  set_env("DROVAN_API_URL", "http://env//");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://env");
  set_env_not_text("DROVAN_API_URL");  // not valid Unicode: unset
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
  unset_env("DROVAN_API_URL");
  home.write(".drovan/config.json", R"({"apiUrl": "http://saved///"})");
  EXPECT_EQ(resolve_api_url(std::nullopt), "http://saved");
}

TEST_F(SettingsTest, WriteOverADirectoryFailsAndLeavesItAlone) {
  auto target = home / "cfg";
  home.write("cfg/inside", "x");
  set_env("DROVAN_CONFIG_PATH", text_of(target));
  try {
    save_login("new", "a@b.c", std::nullopt);
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "writing " + text_of(target) + ": Is a directory");
  }
  EXPECT_EQ(home.read("cfg/inside"), "x");
  EXPECT_EQ(names_in(home.path()), Names{"cfg"}) << "a temporary file was left behind";
}

#ifndef _WIN32
// A write that stops halfway (a full disk, a quota) keeps the old file and
// removes its temporary one. Windows has no limit on the size of the files a
// process writes to provoke that with; the tests of failed renames below
// check the same cleaning up.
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
  EXPECT_EQ(names_in(home / ".drovan"), Names{"config.json"}) << "a temporary file was left behind";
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
#else
// A read-only file cannot be replaced on Windows. (wine would replace it:
// the write refuses it itself, so that both behave alike.)
TEST_F(SettingsTest, AReadOnlyFileIsKeptAndTheSaveFails) {
  home.write(".drovan/config.json", R"({"token":"keep"})");
  ASSERT_TRUE(::SetFileAttributesW(config().c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    save_login("new", "a@b.c", std::nullopt);
    ADD_FAILURE() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "writing " + text_of(config()) + ": Permission denied");
  }
  EXPECT_EQ(home.read(".drovan/config.json"), R"({"token":"keep"})");
  EXPECT_EQ(::GetFileAttributesW(config().c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(names_in(home / ".drovan"), Names{"config.json"}) << "a temporary file was left behind";
}

// Windows renames nothing over a file that is open anywhere (an editor, a
// virus scanner, another drovan reading it): the save waits for it a
// moment, and one that is never let go fails and keeps the old file. The
// sharing rules are the handle's, whichever process holds it; the handle
// here shares reading and writing but not deletion, as most programs open
// files.
TEST_F(SettingsTest, AFileHeldOpenElsewhereIsReplacedOnceItIsLetGo) {
  home.write(".drovan/config.json", R"({"apiUrl":"http://kept","token":"old"})");
  auto hold = [&] {
    return ::CreateFileW(config().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::CloseHandle(held);
  });
  save_login("new", "a@b.c", std::nullopt);
  let_go.join();
  EXPECT_EQ(load_settings(), Settings::parse(R"({"apiUrl":"http://kept","email":"a@b.c","token":"new"})"));
  EXPECT_EQ(names_in(home / ".drovan"), Names{"config.json"}) << "a temporary file was left behind";

  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    save_login("newer", "a@b.c", std::nullopt);
    ADD_FAILURE() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "writing " + text_of(config()) + ": Permission denied");
  }
  ::CloseHandle(held);
  EXPECT_EQ(load_settings()["token"], "new");
  EXPECT_EQ(names_in(home / ".drovan"), Names{"config.json"}) << "a temporary file was left behind";
}
#endif

TEST_F(SettingsTest, DirectoryThatCannotBeCreatedIsReported) {
  home.write("blocker", "a file, not a directory");
  set_env("DROVAN_CONFIG_PATH", text_of(home / "blocker/sub/config.json"));
  try {
    clear_login();
    FAIL() << "expected a failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "creating " + text_of(home / "blocker/sub"));
    EXPECT_EQ(e.cause()->message(), "Not a directory");
  }
}

// Past the 260 characters the older Windows functions take (Windows turns
// them into the "\\?\" form, which has no such limit). wine has no limit
// either way, so under wine this shows that the long form works.
TEST_F(SettingsTest, ALongPathIsCreatedWrittenAndRead) {
  std::filesystem::path dir = home.path();
  for (int i = 0; i < 12; ++i) dir /= "a-folder-name-of-thirty-chars-" + std::to_string(i);
  auto file = dir / "config.json";
  ASSERT_GT(text_of(file).size(), 400u);
  set_env("DROVAN_CONFIG_PATH", text_of(file));
  save_login("tok", "a@b.c", std::nullopt);
  save_login("tok2", "a@b.c", std::nullopt);
  EXPECT_EQ(load_settings(), Settings::parse(R"({"email":"a@b.c","token":"tok2"})"));
  EXPECT_EQ(names_in(dir), Names{"config.json"}) << "a temporary file was left behind";
}

// Saves replace the file whole, so a reader never meets a half-written file
// (which it would take for empty settings, dropping the token on its next save).
// On Windows a reader holds up the rename for as long as it has the file
// open, and this one reads without pause: each save waits for a gap, and
// fewer saves keep the test short.
TEST_F(SettingsTest, ReaderNeverSeesAPartialFileDuringWrites) {
#ifdef _WIN32
  const int saves = 40;
#else
  const int saves = 300;
#endif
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
  // A failed save must not leave the reader running.
  std::string failure;
  for (int i = 0; i < saves && failure.empty(); ++i) {
    big["n"] = i;
    try {
      save_settings(big);
    } catch (const Error& e) {
      failure = "save " + std::to_string(i) + ": " + e.chain();
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // No temporary files are left behind.
  EXPECT_EQ(names_in(home / ".drovan"), Names{"config.json"}) << "a temporary file was left behind";
}

}  // namespace
}  // namespace drovan

// signup, login, logout, whoami and token, run as a user would: the real
// executable against a scripted service, at a pseudo-terminal or with input
// and output redirected.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using testing::Reply;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TestPeer;
using testing::without_cr;

constexpr const char* kToken = "tok-5f1e9c0a7d";
constexpr const char* kPassword = "pw-Secr3t!";

class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    answer_login(Reply::json({{"token", kToken}, {"user", {{"email", "Ann@Example.com"}, {"role", "user"}}}}));
  }

  void answer_login(const Reply& reply) {
    peer.on("POST", "/api/auth/login", reply);
    peer.on("POST", "/api/auth/register", reply);
  }

  RunResult drovan(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {},
                   std::string input = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.home = home.path().string();
    o.env = std::move(env);
    o.input = std::move(input);
    return run(o);
  }

  std::filesystem::path settings_file() const { return home / ".drovan/config.json"; }
  nlohmann::json settings() const {
    if (!std::filesystem::exists(settings_file())) return nullptr;
    return nlohmann::json::parse(testing::read_file(settings_file()));
  }
  void write_settings(const nlohmann::json& s) const { home.write(".drovan/config.json", s.dump(2)); }

  // Neither on the screen nor in a captured stream.
  static void expect_not_shown(const std::string& secret, const RunResult& r) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    EXPECT_EQ(r.tty.find(secret), std::string::npos) << r.tty;
  }
  // The password is kept nowhere, not even in the settings.
  void expect_password_hidden(const RunResult& r) const {
    expect_not_shown(kPassword, r);
    if (std::filesystem::exists(settings_file())) {
      EXPECT_EQ(testing::read_file(settings_file()).find(kPassword), std::string::npos);
    }
  }

  TempDir home;
  TestPeer peer;
};

TEST_F(Account, LoginWithFlagsAsksNothingAndRemembersTheServer) {
  RunResult r = drovan({"login", "-e", "ann@example.com", "-p", kPassword, "--api-url", peer.url() + "///"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✔ Logged in as Ann@Example.com on " + peer.url() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(peer.last_request().target, "/api/auth/login");
  EXPECT_EQ(peer.last_request().body, R"({"email":"ann@example.com","password":")" + std::string(kPassword) + R"("})");
  EXPECT_EQ(settings(), nlohmann::json({{"apiUrl", peer.url()}, {"email", "Ann@Example.com"}, {"token", kToken}}));
  expect_password_hidden(r);

  // Only the owner may read it. Windows has no such mode: the file inherits
  // the access rules of its folder (the user's profile), and wine shows
  // every file it creates as 0644.
  if (!testing::client_is_windows()) {
    struct stat st {};
    ASSERT_EQ(::stat(settings_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // A later command without --api-url goes to the remembered server.
  peer.on("GET", "/api/auth/whoami", Reply::json({{"user", {{"email", "Ann@Example.com"}}}}));
  r = drovan({"whoami"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(peer.last_request().header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(Account, LoginJsonNamesTheAccountButNotTheToken) {
  RunResult r = drovan({"--json", "login", "-e", "ann@example.com", "-p", kPassword},
                       {{"DROVAN_API_URL", peer.url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"apiUrl\": \"" + peer.url() + "\",\n  \"email\": \"Ann@Example.com\",\n  \"role\": \"user\"\n}\n");
  EXPECT_EQ(r.err, "");
  expect_not_shown(kToken, r);
  EXPECT_EQ(settings()["apiUrl"], peer.url());  // DROVAN_API_URL is remembered too
}

TEST_F(Account, PasswordComesFromTheFlagTheEnvironmentOrStandardInput) {
  struct Case {
    const char* what;
    std::vector<std::string> extra_args;
    std::optional<std::string> env_password;
    std::string input;
    std::string sent;
  };
  for (const Case& c : {
           Case{"flag beats environment", {"-p", "from-flag"}, "from-env", "", "from-flag"},
           Case{"environment, untrimmed", {}, "  from env  ", "ignored\n", "  from env  "},
           Case{"empty environment: standard input", {}, "", "piped\r\n", "piped"},
           Case{"piped line keeps inner blanks", {}, std::nullopt, " a b \nsecond line\n", " a b "},
           Case{"no line ending", {}, std::nullopt, "last", "last"},
           Case{"nothing piped", {}, std::nullopt, "", ""},
       }) {
    std::vector<std::string> args = {"login", "-e", "a@b.c"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    RunResult r = drovan(args, {{"DROVAN_API_URL", peer.url()}, {"DROVAN_PASSWORD", c.env_password}}, c.input);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(nlohmann::json::parse(peer.last_request().body)["password"], c.sent) << c.what;
    EXPECT_EQ(r.err, "") << c.what;  // no question asked
  }
}

TEST_F(Account, WithoutEmailOrTerminalNothingIsSent) {
  RunResult r = drovan({"login", "-p", kPassword}, {{"DROVAN_API_URL", peer.url()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✖ Email (no terminal to ask on; pass it as a flag)\n");
  EXPECT_TRUE(peer.requests().empty());

  r = drovan({"signup", "--json"}, {{"DROVAN_API_URL", peer.url()}});
  EXPECT_EQ(r.err, R"x({"error":"Email (no terminal to ask on; pass it as a flag)","status":null})x"
                   "\n");
  EXPECT_TRUE(peer.requests().empty());
}

// Only UTF-8 fits in the JSON body; anything else would be sent with
// replacement characters, turning different passwords into one.
TEST_F(Account, FlagsThatAreNotUtf8AreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string refusal;  // empty: accepted
  };
  for (const Case& c : {
           Case{{"login", "-e", "a@b.c", "-p", "pw\xff"}, "--password is not valid UTF-8 text"},
           Case{{"login", "-e", "a@b.c", "--password=pw\xfe"}, "--password is not valid UTF-8 text"},
           Case{{"signup", "-e", "a@b.c", "-p", "cut short \xc3"}, "--password is not valid UTF-8 text"},
           Case{{"login", "-e", "a@b.c", "-p", "past U+10FFFF \xf4\x90\x80\x80"}, "--password is not valid UTF-8 text"},
           Case{{"login", "-e", "a\xc0\xaf@b.c", "-p", "pw"}, "--email is not valid UTF-8 text"},
           Case{{"signup", "--email", "\xed\xa0\x80@b.c", "-p", "pw"}, "--email is not valid UTF-8 text"},
           Case{{"login", "-e", "ä@b.c", "-p", "pä\xf4\x8f\xbf\xbf"}, ""},
       }) {
    // A Windows program's arguments are UTF-16: these bytes cannot reach it
    // (wine turns them into U+FFFD before the program starts, and the nearest
    // Windows case, an unpaired surrogate, cannot pass through wine). The
    // Windows client gets the valid text only, which it must pass on as is.
    if (testing::client_is_windows() && !c.refusal.empty()) continue;
    std::size_t before = peer.requests().size();
    RunResult r = drovan(c.args, {{"DROVAN_API_URL", peer.url()}});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(peer.last_request().body, "{\"email\":\"ä@b.c\",\"password\":\"pä\xf4\x8f\xbf\xbf\"}");
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.refusal;
    EXPECT_EQ(r.err, "✖ " + c.refusal + "\n");
    EXPECT_EQ(peer.requests().size(), before) << c.refusal;
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
  }
}

// Seen on a terminal, a service's message is text, not commands to it.
TEST_F(Account, AServiceMessageCannotDriveTheTerminal) {
  answer_login(Reply::json({{"error", "\x1b]0;owned\x07\x1b[2JInvalid\u009b"}}, 401));
  RunOptions o;
  o.args = {"login", "-e", "a@b.c", "-p", kPassword};
  o.home = home.path().string();
  o.env = {{"DROVAN_API_URL", peer.url()}};
  o.terminal_out = true;
  RunResult r = run(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\x1b[31m✖\x1b[0m \\x1b]0;owned\\x07\\x1b[2JInvalid\\u{9b}\n"
                   "\x1b[33mSession expired or invalid — run: drovan login\x1b[0m\n");
}

TEST_F(Account, WhichServerIsRemembered) {
  nlohmann::json before = {{"apiUrl", peer.url()}, {"skillVersion", "0.1.2"}, {"theme", {{"x", 1}}}};
  write_settings(before);

  // Neither flag nor environment: the saved server is used and stays.
  RunResult r = drovan({"login", "-e", "a@b.c", "-p", kPassword});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json after = before;
  after["email"] = "Ann@Example.com";
  after["token"] = kToken;
  EXPECT_EQ(settings(), after);

  // A blank DROVAN_API_URL is not used for the request, so it is not saved.
  r = drovan({"login", "-e", "a@b.c", "-p", kPassword}, {{"DROVAN_API_URL", "  "}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(settings()["apiUrl"], peer.url());
}

TEST_F(Account, RefusedOrFailedLoginsSaveNothing) {
  answer_login(Reply::json({{"error", "Invalid email or password"}}, 401));
  RunResult r = drovan({"login", "-e", "a@b.c", "-p", kPassword}, {{"DROVAN_API_URL", peer.url()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✖ Invalid email or password\nSession expired or invalid — run: drovan login\n");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  expect_password_hidden(r);

  answer_login(Reply::json({{"error", "Password must be at least 8 characters"}}, 400));
  r = drovan({"--json", "signup", "-e", "a@b.c", "-p", "short"}, {{"DROVAN_API_URL", peer.url()}});
  EXPECT_EQ(r.err, R"({"error":"Password must be at least 8 characters","status":400})"
                   "\n");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));

  std::string closed;
  {
    TestPeer gone;
    closed = gone.url();
  }
  r = drovan({"login", "-e", "a@b.c", "-p", kPassword}, {{"DROVAN_API_URL", closed}});
  // The system's text for the refusal. On Windows it is Winsock's, which
  // wine's message table words as the C library does; Windows itself says
  // "No connection could be made because the target machine actively
  // refused it".
  EXPECT_EQ(r.err, "✖ Could not reach " + closed + " (Connection refused)\n");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  expect_password_hidden(r);
}

TEST_F(Account, ASettingsFileThatCannotBeWrittenFailsTheLogin) {
  home.write("blocker", "a file where a directory should be");
  RunResult r = drovan({"login", "-e", "a@b.c", "-p", kPassword},
                       {{"DROVAN_API_URL", peer.url()}, {"DROVAN_CONFIG_PATH", (home / "blocker/config.json").string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("✖ creating " + testing::shown_path((home / "blocker").string()) + ": ")) << r.err;
  expect_password_hidden(r);
  expect_not_shown(kToken, r);
}

TEST_F(Account, AtATerminalTheUserIsAskedAndThePasswordIsNotEchoed) {
  // Typed text outside ASCII arrives as typed.
  const std::string email = "zoë@example.com", password = std::string(kPassword) + "ü";
  RunOptions o;
  o.args = {"login"};
  o.home = home.path().string();
  o.env = {{"DROVAN_API_URL", peer.url()}};
  o.terminal_in = true;
  o.terminal_out = true;
  o.answers = {{"Email: ", email + "\n"}, {"Password: ", password + "\n"}};
  RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err << r.tty;
  EXPECT_EQ(peer.last_request().body, R"({"email":")" + email + R"(","password":")" + password + R"("})");
  EXPECT_EQ(r.err, "Email: ");
  const std::string logged_in =
      "\x1b[32m✔\x1b[0m Logged in as \x1b[1mAnn@Example.com\x1b[0m on " + peer.url() + "\n";
  if (testing::client_is_windows()) {
    // wine's console draws on the terminal its own way; what stays on the
    // screen is what counts: the email echoed, the password not.
    EXPECT_EQ(testing::screen_of(r.tty), email + "\nPassword:\n" + logged_in) << r.tty;
  } else {
    std::string screen = without_cr(r.tty);
    EXPECT_NE(screen.find(email + "\nPassword: \n"), std::string::npos) << screen;
    EXPECT_NE(screen.find(logged_in), std::string::npos) << screen;
  }
  expect_password_hidden(r);
}

TEST_F(Account, SignupAsksWithItsOwnPromptAndLeavesLengthToTheService) {
  RunOptions o;
  o.args = {"signup", "-e", "new@example.com"};
  o.home = home.path().string();
  o.env = {{"DROVAN_API_URL", peer.url()}, {"NO_COLOR", ""}};
  o.terminal_in = true;
  // wine's console draws only on a terminal that standard output or error
  // is; with both redirected, the question that a Windows console shows in
  // its window would go nowhere. Standard error gives it the terminal.
  o.terminal_err = testing::client_is_windows();
  o.answers = {{"Password (min 8 chars): ", "short\n"}};
  RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err << r.tty;
  EXPECT_EQ(peer.last_request().path, "/api/auth/register");
  EXPECT_EQ(peer.last_request().body, R"({"email":"new@example.com","password":"short"})");
  if (testing::client_is_windows()) {
    EXPECT_EQ(testing::screen_of(r.tty), "Password (min 8 chars):\n") << r.tty;
  } else {
    EXPECT_EQ(without_cr(r.tty), "Password (min 8 chars): \n");
  }
  EXPECT_EQ(r.out, "✔ Account created. Logged in as Ann@Example.com on " + peer.url() + "\n");
  EXPECT_EQ(settings()["token"], kToken);
}

TEST_F(Account, LogoutForgetsOnlyTheLogin) {
  RunResult r = drovan({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Logged out.\n");
  EXPECT_EQ(testing::read_file(settings_file()), "{}");

  write_settings({{"apiUrl", "https://x.example"}, {"email", "a@b.c"}, {"skillVersion", "0.1.2"}, {"token", kToken}});
  r = drovan({"--json", "logout"});
  EXPECT_EQ(r.out, "{\n  \"loggedOut\": true\n}\n");
  EXPECT_EQ(settings(), nlohmann::json({{"apiUrl", "https://x.example"}, {"skillVersion", "0.1.2"}}));
  r = drovan({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(peer.requests().empty());  // the service is never asked
}

TEST_F(Account, WhoamiReportsTheAccountOrThatThereIsNone) {
  RunResult r = drovan({"whoami"}, {{"DROVAN_API_URL", peer.url()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Not logged in. Run: drovan login\n");
  r = drovan({"whoami", "--json"}, {{"DROVAN_API_URL", peer.url() + "/"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"apiUrl\": \"" + peer.url() + "\",\n  \"loggedIn\": false\n}\n");
  EXPECT_TRUE(peer.requests().empty());

  std::map<std::string, std::optional<std::string>> env = {{"DROVAN_API_URL", peer.url()}, {"DROVAN_TOKEN", kToken}};
  struct Case {
    std::string role;
    std::string out;
  };
  for (const Case& c : {Case{"admin", "ann@example.com (admin)\n" + peer.url() + "\n"},
                        Case{"Admin", "ann@example.com\n" + peer.url() + "\n"},
                        Case{"", "ann@example.com\n" + peer.url() + "\n"}}) {
    nlohmann::json user = {{"email", "ann@example.com"}};
    if (!c.role.empty()) user["role"] = c.role;
    peer.on("GET", "/api/auth/whoami", Reply::json({{"user", user}}));
    r = drovan({"whoami"}, env);
    EXPECT_EQ(r.out, c.out);
  }
  r = drovan({"whoami", "--json"}, env);
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"apiUrl", peer.url()},
                                                          {"email", "ann@example.com"},
                                                          {"loggedIn", true},
                                                          {"role", ""}}));
}

TEST_F(Account, WhoamiWithARejectedTokenShowsTheHintButNotTheToken) {
  peer.on("GET", "/api/auth/whoami", Reply::json({{"error", "Invalid or expired session"}}, 401));
  std::map<std::string, std::optional<std::string>> env = {{"DROVAN_API_URL", peer.url()}, {"DROVAN_TOKEN", kToken}};
  RunResult r = drovan({"whoami"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✖ Invalid or expired session\nSession expired or invalid — run: drovan login\n");
  r = drovan({"whoami", "--json"}, env);
  EXPECT_EQ(r.err, R"({"error":"Invalid or expired session","status":401})"
                   "\n");
  expect_not_shown(kToken, r);
}

TEST_F(Account, TokenPrintsTheTokenOtherCommandsWouldSend) {
  RunResult r = drovan({"token"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✖ Not logged in. Run `drovan login` first\n");

  write_settings({{"token", "saved-token"}});
  r = drovan({"token"});
  EXPECT_EQ(r.out, "saved-token\n");
  r = drovan({"token", "--json"}, {{"DROVAN_TOKEN", "  env-token \t"}});
  EXPECT_EQ(r.out, "{\n  \"token\": \"env-token\"\n}\n");
  r = drovan({"token"}, {{"DROVAN_TOKEN", "   "}});
  EXPECT_EQ(r.out, "saved-token\n");
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace drovan

// Account commands against a real drovan-server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e_session.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::RunResult;

// Drives signup, login, whoami, token and logout through the client and checks the answers of a
// live server. The first signup names the server; later commands rely on the login saved in the
// session's home, so the steps of a test depend on their order. Successful --json results are
// parsed from standard output, while refusals are read through error_of.
class E2eAccount : public testing::E2eSession {
 protected:
  static json doc(const RunResult& r) { return json::parse(r.out); }
};

TEST_F(E2eAccount, SignupWhoamiTokenLogoutLogin) {
  // The password comes from the environment here and from -p in the later login, so both ways of
  // giving it are covered.
  auto signup = drovan({"signup", "-e", "ann@example.com", "--api-url", server_.url(), "--json"},
                       {{"DROVAN_PASSWORD", "correct horse"}});
  ASSERT_EQ(signup.status, 0) << signup.err;
  EXPECT_EQ(doc(signup), (json{{"apiUrl", server_.url()}, {"email", "ann@example.com"}, {"role", "user"}}));

  // The login remembered the server: no --api-url from here on.
  auto who = drovan({"whoami", "--json"});
  ASSERT_EQ(who.status, 0) << who.err;
  EXPECT_EQ(doc(who), (json{{"apiUrl", server_.url()}, {"email", "ann@example.com"}, {"loggedIn", true},
                            {"role", "user"}}));
  auto token = drovan({"token"});
  EXPECT_EQ(token.status, 0);
  EXPECT_TRUE(token.out.starts_with("drovan_")) << token.out;

  EXPECT_EQ(drovan({"logout"}).status, 0);
  // Being logged out is reported as a value in the document, not as a missing member.
  EXPECT_EQ(doc(drovan({"whoami", "--json"}))["loggedIn"], false);

  // The address is typed with capitals, yet the output shows the lower-case form used at signup,
  // so the account is found regardless of case.
  auto login = drovan({"login", "-e", "ANN@example.com", "-p", "correct horse"});
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_NE(login.out.find("Logged in as ann@example.com on " + server_.url()), std::string::npos) << login.out;
  EXPECT_EQ(drovan({"whoami"}).out, "ann@example.com\n" + server_.url() + "\n");
}

TEST_F(E2eAccount, RefusalsArriveWithTheServicesMessageAndStatus) {
  // This account is the one the duplicate signup and the wrong password below run into, and it
  // also saves the server address for them.
  ASSERT_EQ(drovan({"signup", "-e", "ann@example.com", "-p", "correct horse", "--api-url", server_.url()}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message_part;
  } cases[] = {
      {{"signup", "-e", "ann@example.com", "-p", "another one"}, 409, "already exists"},
      {{"signup", "-e", "bob@example.com", "-p", "short"}, 400, "at least 8 characters"},
      {{"signup", "-e", "not-an-address", "-p", "long enough"}, 400, "valid email"},
      {{"login", "-e", "ann@example.com", "-p", "wrong horse"}, 401, "Wrong email or password"},
  };
  // Taken by non-const reference because --json is appended to the case's own arguments.
  for (Case& c : cases) {
    c.args.push_back("--json");
    auto r = drovan(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    json e = error_of(r);
    // Two statuses are involved: the process exits with 1 for each refusal, and the HTTP status is
    // in the document.
    EXPECT_EQ(e["status"], c.status) << r.err;
    EXPECT_NE(e["error"].get<std::string>().find(c.message_part), std::string::npos) << r.err;
  }
  // A token the service does not know: 401 and the hint to log in again.
  auto stale = drovan({"whoami"}, {{"DROVAN_TOKEN", "drovan_not-a-real-token"}});
  EXPECT_EQ(stale.status, 1);
  EXPECT_NE(stale.err.find("Invalid or expired session token"), std::string::npos) << stale.err;
}

}  // namespace
}  // namespace drovan

// The service client against a scripted peer: what every request carries,
// and how each kind of failed exchange becomes one error.
#include <gtest/gtest.h>

#include <chrono>

#include "api/client.h"
#include "api/endpoints.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using testing::Reply;
using testing::TestPeer;
using namespace std::chrono_literals;

struct Caught {
  std::string chain;
  std::optional<std::uint16_t> status;
};

template <class F>
Caught failure_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return {e.chain(), e.http_status()};
  }
  return {"(no failure)", std::nullopt};
}

TEST(ApiClient, EveryRequestCarriesAgentAcceptAndTheBearerToken) {
  TestPeer peer;
  peer.on("GET", "/api/auth/whoami", Reply::json({{"user", {{"email", "a@b.c"}}}}));
  ApiClient client(peer.url(), "tok-123");
  whoami(client);
  auto req = peer.last_request();
  EXPECT_EQ(req.header("User-Agent"), "drovan-cli/0.1.2");
  EXPECT_EQ(req.header("Accept"), "*/*");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(req.header("Accept-Encoding"), std::nullopt);

  ApiClient anonymous(peer.url(), std::nullopt);
  whoami(anonymous);
  EXPECT_EQ(peer.last_request().header("Authorization"), std::nullopt);
}

struct ErrorAnswer {
  const char* what;
  int status;
  std::string body;
  std::string message;
};

void PrintTo(const ErrorAnswer& a, std::ostream* os) { *os << a.what; }

class FailedAnswers : public ::testing::TestWithParam<ErrorAnswer> {};

TEST_P(FailedAnswers, BecomeAnApiErrorWithTheStatus) {
  const auto& p = GetParam();
  TestPeer peer;
  peer.on("GET", "/api/projects", Reply::raw(p.status, p.body, "text/html"));
  ApiClient client(peer.url(), "t");
  Caught c = failure_of([&] { list_projects(client); });
  EXPECT_EQ(c.chain, p.message) << p.what;
  EXPECT_EQ(c.status, p.status) << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    ApiClient, FailedAnswers,
    ::testing::Values(
        ErrorAnswer{"string error member", 404, R"({"error":"Project not found","code":7})", "Project not found"},
        ErrorAnswer{"HTML page", 500, "\n  <html><body>Internal error</body></html>\n",
                    "<html><body>Internal error</body></html>"},
        ErrorAnswer{"empty body", 502, "", "HTTP 502"},
        ErrorAnswer{"white space only", 502, " \r\n\t ", "HTTP 502"},
        ErrorAnswer{"error member not a string", 400, R"(  {"error": 5}  )", R"({"error": 5})"},
        ErrorAnswer{"blanks inside the error kept", 409, R"({"error":"  taken  "})", "  taken  "},
        ErrorAnswer{"empty error string", 409, R"({"error":""})", ""},
        ErrorAnswer{"a JSON array", 422, R"(["error"])", R"(["error"])"},
        ErrorAnswer{"unauthorised", 401, R"({"error":"Invalid token"})", "Invalid token"},
        ErrorAnswer{"a redirect that is not followed", 304, "", "HTTP 304"}));

TEST(ApiClient, NoAnswerIsCouldNotReachTheBaseUrlWithoutStatus) {
  std::string closed_port_url;
  {
    TestPeer gone;
    closed_port_url = gone.url();
  }
  TestPeer peer;
  peer.on("GET", "/api/projects", Reply::failing(Reply::Fault::CloseConnection));

  struct Case {
    std::string base;
    std::string message;
  };
  for (const Case& c : {
           Case{closed_port_url, "Could not reach " + closed_port_url + " (Connection refused)"},
           Case{peer.url(), "Could not reach " + peer.url() + " (Empty reply from server)"},
           Case{"nonsense", "Could not reach nonsense (Bad scheme)"},
           Case{"http://exa mple.com", "Could not reach http://exa mple.com (Bad hostname)"},
           Case{"file:///etc", "Could not reach file:///etc (Protocol \"file\" not supported or disabled in libcurl)"},
       }) {
    ApiClient client(c.base, "t");
    Caught caught = failure_of([&] { list_projects(client); });
    EXPECT_EQ(caught.chain, c.message);
    EXPECT_EQ(caught.status, std::nullopt) << c.base;
  }
}

TEST(ApiClient, TheHeadAndTheBodyEachHaveTheTimeLimit) {
  TestPeer peer;
  peer.on("GET", "/api/projects", Reply::failing(Reply::Fault::NoAnswer));
  peer.on("GET", "/api/projects/p/deployments", Reply::failing(Reply::Fault::StallBody, "[{\"ver"));
  ClientOptions quick;
  quick.time_limit = 1s;
  ApiClient client(peer.url(), "t", quick);

  Caught head = failure_of([&] { list_projects(client); });
  EXPECT_EQ(head.chain, "Could not reach " + peer.url() + " (timed out: no response within 1 second)");
  EXPECT_EQ(head.status, std::nullopt);

  Caught body = failure_of([&] { list_deployments(client, "p"); });
  EXPECT_EQ(body.chain, "error decoding response body: timed out: the response body did not arrive within 1 second");
  EXPECT_EQ(body.status, std::nullopt);
}

TEST(ApiClient, AnAnswerThatIsNotTheRecordIsADecodeFailure) {
  TestPeer peer;
  peer.on("POST", "/api/auth/login", Reply::raw(204, ""));
  peer.on("GET", "/api/projects", Reply::raw(200, "<html>maintenance</html>", "text/html"));
  ApiClient client(peer.url(), std::nullopt);

  Caught empty = failure_of([&] { login(client, "a@b.c", "pw"); });
  EXPECT_EQ(empty.chain,
            "error decoding response body: parse error at line 1, column 1: syntax error while parsing value - "
            "unexpected end of input; expected '[', '{', or a literal");
  EXPECT_EQ(empty.status, std::nullopt);

  Caught html = failure_of([&] { list_projects(client); });
  EXPECT_EQ(html.chain,
            "error decoding response body: parse error at line 1, column 1: syntax error while parsing value - "
            "invalid literal; last read: '<'");

  peer.on("POST", "/api/auth/login", Reply::json({{"user", {{"email", "a@b.c"}}}}));
  EXPECT_EQ(failure_of([&] { login(client, "a@b.c", "pw"); }).chain,
            "error decoding response body: missing field `token` at line 1, column 26");
}

TEST(ApiClient, RedirectsAreFollowedUpToTen) {
  TestPeer peer;
  peer.on("GET", "/api/projects", Reply::raw(302, "").with_header("Location", "/elsewhere"));
  peer.on("GET", "/elsewhere", Reply::json(nlohmann::json::array({{{"name", "p"}}})));
  peer.on("GET", "/api/projects/p/deployments", Reply::raw(302, "").with_header("Location", "/api/projects/p/deployments"));
  ApiClient client(peer.url(), "t");

  auto projects = list_projects(client);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].name, "p");

  Caught loop = failure_of([&] { list_deployments(client, "p"); });
  EXPECT_EQ(loop.chain, "Could not reach " + peer.url() + " (Maximum (10) redirects followed)");
  EXPECT_EQ(peer.requests().size(), 2u + 11u);
}

TEST(ApiClient, TlsServersMustChainToTheBuiltInRoots) {
  TestPeer peer(TestPeer::Transport::SelfSignedTls);
  peer.on("GET", "/api/projects", Reply::json(nlohmann::json::array()));

  ApiClient builtin(peer.url(), "t");
  Caught refused = failure_of([&] { list_projects(builtin); });
  EXPECT_EQ(refused.chain, "Could not reach " + peer.url() + " (SSL certificate problem: self-signed certificate)");
  EXPECT_EQ(refused.status, std::nullopt);

  // The same server is fine once its certificate is the root trusted.
  ClientOptions trusting;
  trusting.root_certificates = peer.certificate_pem();
  ApiClient trusted(peer.url(), "t", trusting);
  EXPECT_TRUE(list_projects(trusted).empty());
}

TEST(ApiClient, RequireLoginNeedsAToken) {
  ::unsetenv("DROVAN_TOKEN");
  ::setenv("DROVAN_CONFIG_PATH", "/nonexistent/drovan-test/config.json", 1);
  Caught none = failure_of([] { require_login(std::nullopt); });
  EXPECT_EQ(none.chain, "Not logged in. Run `drovan login`, or set DROVAN_TOKEN");
  EXPECT_EQ(none.status, std::nullopt);

  ::setenv("DROVAN_TOKEN", " tok ", 1);
  ApiClient client = require_login(std::string("http://example.test///"));
  EXPECT_EQ(client.api_url(), "http://example.test");
  ::unsetenv("DROVAN_TOKEN");
  ::unsetenv("DROVAN_CONFIG_PATH");
}

}  // namespace
}  // namespace drovan

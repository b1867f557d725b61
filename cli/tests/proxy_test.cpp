// Proxies come from the environment, as other command-line tools take them.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using testing::Reply;
using testing::TempDir;
using testing::TestPeer;

TEST(Proxy, HttpProxyInEitherCaseUnlessExemptOrUnderCgi) {
  TempDir home;
  TestPeer proxy;
  proxy.on("GET", "http://drovan.invalid/api/auth/whoami", Reply::json({{"user", {{"email", "via@proxy.example"}}}}));
  const std::string direct_failure = "✖ Could not reach http://drovan.invalid (Could not resolve host: drovan.invalid)\n";

  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    bool proxied;
  };
  for (const Case& c : {
           Case{"upper case", {{"HTTP_PROXY", proxy.url()}}, true},
           Case{"lower case", {{"http_proxy", proxy.url()}}, true},
           Case{"any scheme", {{"ALL_PROXY", proxy.url()}}, true},
           Case{"host exempt", {{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "drovan.invalid"}}, false},
           Case{"lower-case exemption", {{"http_proxy", proxy.url()}, {"no_proxy", "*"}}, false},
           // Under CGI, HTTP_PROXY may come from a client's "Proxy:" header.
           Case{"CGI request", {{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}}, false},
           Case{"CGI request, any scheme",
                {{"HTTP_PROXY", "http://127.0.0.1:9"}, {"ALL_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}},
                true},
           // A header never arrives under a lower-case name, but Windows
           // ignores the case of names: there http_proxy is HTTP_PROXY, the
           // one variable a CGI server fills from the header.
           Case{"CGI request, lower case", {{"http_proxy", proxy.url()}, {"REQUEST_METHOD", "GET"}},
                !testing::client_is_windows()},
       }) {
    auto env = c.env;
    env["DROVAN_TOKEN"] = "tok";
    env["DROVAN_API_URL"] = "http://drovan.invalid";
    std::size_t before = proxy.requests().size();
    auto r = testing::run_drovan({"whoami"}, home.path().string(), env);
    if (c.proxied) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.out, "via@proxy.example\nhttp://drovan.invalid\n") << c.what;
      EXPECT_EQ(proxy.last_request().header("Authorization"), "Bearer tok") << c.what;
    } else {
      EXPECT_EQ(r.err, direct_failure) << c.what;
      EXPECT_EQ(proxy.requests().size(), before) << c.what;
    }
  }
}

}  // namespace
}  // namespace drovan

// domains and keys against a real drovan-server; the domain check asks a
// DNS responder (dnsmasq) on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/dns_responder.h"
#include "support/e2e_session.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::RunResult;

// Takes a custom domain through add, verify and remove, and reads and rotates a project's keys, on
// a live server. The server gets its DNS address at start, before anything listens there; a test
// starts a responder on that address when it needs one. Setup deploys a project named site, which
// the commands then work on. Text output is checked by fragments and --json output by parsing.
class E2eProject : public testing::E2eSession {
 protected:
  // The service asks the DNS responder that the tests start at this address.
  E2eProject() : E2eProject(testing::free_dns_address()) {}
  // The base class is initialised before the member, so `dns` is copied into the server's
  // arguments before it is moved into dns_.
  explicit E2eProject(std::string dns) : E2eSession({"--dns-server", dns}), dns_(std::move(dns)) {}
  void SetUp() override {
    sign_up();
    work_.write("site/index.html", "my site");
    RunResult r = drovan({"deploy", (work_.path() / "site").string()});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // project.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string dns_;
};

TEST_F(E2eProject, DomainsAddShowsTheRecordsVerifyChecksDnsRemoveDisconnects) {
  RunResult added = drovan({"domains", "site", "add", "www.example.com"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("Added www.example.com"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("    TXT    _drovan-verify.www.example.com  drovan-verify="), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("    CNAME  www.example.com  site.localhost"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("Then run: drovan domains site verify www.example.com"), std::string::npos);

  // The listing supplies the TXT name and value that the responder will serve later; the value is
  // not known in advance.
  json listed = json::parse(drovan({"domains", "site", "--json"}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(drovan({"domains", "site"}).out.find("waiting for DNS"), std::string::npos);

  {
    // A responder with no records. The inner scope ends it before the next one is started on the
    // same address.
    testing::DnsResponder no_records(dns_, {});
    RunResult early = drovan({"domains", "site", "verify", "www.example.com"});
    EXPECT_EQ(early.status, 0) << early.err;  // not found yet is an answer, not a failure
    EXPECT_NE(early.out.find("No TXT record"), std::string::npos) << early.out;
  }

  // Now the address answers with exactly the record the service asked for, so the same verify
  // command succeeds.
  testing::DnsResponder dns(dns_, {{listed[0]["txtName"], listed[0]["txtValue"]}});
  RunResult verified = drovan({"domains", "site", "verify", "www.example.com", "--json"});
  ASSERT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(json::parse(verified.out)["verified"], true);
  // The server answers for the custom host name with the project's page, which shows that
  // verification took effect beyond the command's own reply.
  EXPECT_EQ(server_.fetch_host("www.example.com").body, "my site");
  EXPECT_EQ(json::parse(drovan({"list", "--json"}).out)[0]["customDomain"], "www.example.com");

  RunResult removed = drovan({"domains", "site", "rm", "www.example.com", "--json"});
  EXPECT_EQ(json::parse(removed.out), (json{{"domain", "www.example.com"}, {"project", "site"}, {"removed", true}}));
  // Just the content is compared: whatever the server answers for a disconnected name, it must not
  // be the site.
  EXPECT_NE(server_.fetch_host("www.example.com").body, "my site");
  EXPECT_NE(drovan({"domains", "site"}).out.find("No custom domains"), std::string::npos);
}

TEST_F(E2eProject, KeysAreShownAndRotated) {
  json keys = json::parse(drovan({"keys", "site", "--json"}).out);
  EXPECT_EQ(keys["url"], server_.url() + "/backend/site");
  // Copied out now because the text form must show this same key, and the rotated one must differ
  // from it.
  std::string anon = keys["anonKey"];
  RunResult text = drovan({"keys", "site"});
  EXPECT_NE(text.out.find("createClient('" + server_.url() + "/backend/site', '" + anon + "')"), std::string::npos)
      << text.out;

  RunResult rotated = drovan({"keys", "site", "--rotate", "--json"});
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  json fresh = json::parse(rotated.out);
  EXPECT_NE(fresh["anonKey"], anon);
  EXPECT_NE(fresh["serviceKey"], keys["serviceKey"]);
  // Reading the keys again must give the rotated pair, so the new keys were stored and not merely
  // printed. Equality also covers the URL.
  EXPECT_EQ(json::parse(drovan({"keys", "site", "--json"}).out), fresh);

  // A project that does not exist gives exit status 1, with the service's 404 in the error
  // document.
  RunResult unknown = drovan({"keys", "nothing-here", "--json"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(error_of(unknown)["status"], 404);
}

}  // namespace
}  // namespace drovan

// Custom domains: the records to create, a verification that really asks
// DNS (a dnsmasq on loopback), and serving under the verified name.
#include <gtest/gtest.h>

#include "support/dns_responder.h"
#include "support/test_service.h"
#include "support/zip_maker.h"

namespace drovan::server::testing {
namespace {

using drovan::testing::DnsResponder;
using drovan::testing::free_dns_address;

class Domains : public ::testing::Test {
 protected:
  Domains()
      : dns_address_(free_dns_address()), svc_([this](ServiceOptions& o) { o.dns_server = dns_address_; }) {}
  void SetUp() override {
    token_ = svc_.signup("a@example.com");
    ASSERT_EQ(svc_.deploy(token_, "site", zip_of({{"index.html", "my site"}})).status, 200);
  }
  Reply add(const std::string& domain) {
    return svc_.post("/api/projects/site/domains", {{"domain", domain}}, token_);
  }
  std::string dns_address_;
  TestService svc_;
  std::string token_;
};

TEST_F(Domains, AddAnswersTheRecordsToCreate) {
  Reply sub = add("WWW.Example.com");
  ASSERT_EQ(sub.status, 201) << sub.body;
  json d = sub.doc();
  EXPECT_EQ(d["domain"], "www.example.com");
  EXPECT_EQ(d["verified"], false);
  EXPECT_EQ(d["txtName"], "_drovan-verify.www.example.com");
  EXPECT_TRUE(d["txtValue"].get<std::string>().starts_with("drovan-verify="));
  EXPECT_EQ(d["cnameTarget"], "site.localhost");
  EXPECT_EQ(d["aRecords"], json::array({"127.0.0.1"}));

  json bare = add("example.org").doc();
  EXPECT_FALSE(bare.contains("cnameTarget"));
  EXPECT_EQ(bare["aRecords"], json::array({"127.0.0.1"}));

  json list = svc_.get("/api/projects/site/domains", token_).doc();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["domain"], "example.org");
  EXPECT_EQ(list[1], d);

  struct Case {
    json body;
    int status;
  } refused[] = {{{{"domain", "www.example.com"}}, 409}, {{{"domain", "localhost"}}, 400},
                 {{{"domain", "co.uk"}}, 400},           {{{"domain", "not a domain"}}, 400},
                 {{{"domain", 7}}, 400},                 {json::object(), 400}};
  for (const Case& c : refused) {
    Reply r = svc_.post("/api/projects/site/domains", c.body, token_);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_FALSE(r.error().empty()) << c.body;
  }
  ASSERT_EQ(svc_.deploy(token_, "second", zip_of({{"index.html", "2"}})).status, 200);
  Reply elsewhere = svc_.post("/api/projects/second/domains", {{"domain", "www.example.com"}}, token_);
  EXPECT_EQ(elsewhere.status, 409);
  EXPECT_NE(elsewhere.error().find("another project"), std::string::npos);
}

TEST_F(Domains, VerifyLooksTheTxtRecordUpAndThenServesTheSite) {
  json www = add("www.example.com").doc();
  json shop = add("shop.example.com").doc();
  DnsResponder dns(dns_address_, {{www["txtName"], www["txtValue"]}, {shop["txtName"], "drovan-verify=wrong"}});

  Reply wrong = svc_.post("/api/projects/site/domains/shop.example.com/verify", json(), token_);
  ASSERT_EQ(wrong.status, 200) << wrong.body;
  EXPECT_EQ(wrong.doc()["verified"], false);
  EXPECT_NE(wrong.doc()["message"].get<std::string>().find("does not hold"), std::string::npos);
  json missing = add("blog.example.com").doc();
  Reply none = svc_.post("/api/projects/site/domains/blog.example.com/verify", json(), token_);
  EXPECT_EQ(none.doc()["verified"], false);
  EXPECT_NE(none.doc()["message"].get<std::string>().find("No TXT record"), std::string::npos);
  EXPECT_NE(svc_.site("www.example.com", "/").body, "my site");

  Reply ok = svc_.post("/api/projects/site/domains/www.example.com/verify", json(), token_);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.doc()["verified"], true);
  EXPECT_FALSE(ok.doc()["message"].get<std::string>().empty());
  EXPECT_EQ(svc_.site("www.example.com", "/").body, "my site");
  EXPECT_EQ(svc_.get("/api/projects", token_).doc()[0]["customDomain"], "www.example.com");

  Reply removed = svc_.del("/api/projects/site/domains/www.example.com", token_);
  ASSERT_EQ(removed.status, 200);
  EXPECT_EQ(removed.doc(), (json{{"domain", "www.example.com"}, {"project", "site"}, {"removed", true}}));
  EXPECT_NE(svc_.site("www.example.com", "/").body, "my site");
  EXPECT_EQ(svc_.del("/api/projects/site/domains/www.example.com", token_).status, 404);
  EXPECT_EQ(svc_.post("/api/projects/site/domains/nope.example.com/verify", json(), token_).status, 404);
}

TEST_F(Domains, AResolverThatDoesNotAnswerIsAnErrorNotAVerdict) {
  add("www.example.com");
  Reply r = svc_.post("/api/projects/site/domains/www.example.com/verify", json(), token_);
  EXPECT_EQ(r.status, 502);
  EXPECT_NE(r.error().find("_drovan-verify.www.example.com"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace drovan::server::testing

#include "domains/domain_names.h"

#include <gtest/gtest.h>

#include "base/refusal.h"

namespace drovan::server {
namespace {

TEST(DomainNames, AcceptOwnableDomainsOnly) {
  EXPECT_EQ(normalize_domain("WWW.Example.com.", "localhost"), "www.example.com");
  EXPECT_EQ(normalize_domain("xn--bcher-kva.de", "localhost"), "xn--bcher-kva.de");
  for (const char* bad : {"", "example", "com", "co.uk", "exa mple.com", "-bad.com", "bad-.com", "a..b.com",
                          "b\xc3\xbc" "cher.de", "1.2.3.4", "localhost", "my-site.localhost", "_dmarc.example.com"}) {
    try {
      normalize_domain(bad, "localhost");
      ADD_FAILURE() << bad;
    } catch (const Refusal& e) {
      EXPECT_EQ(e.kind(), Refusal::Kind::invalid) << bad;
    }
  }
}

TEST(DomainNames, BareDomainsFollowThePublicSuffixList) {
  EXPECT_TRUE(is_bare_domain("example.com"));
  EXPECT_TRUE(is_bare_domain("example.co.uk"));
  EXPECT_FALSE(is_bare_domain("www.example.com"));
  EXPECT_FALSE(is_bare_domain("shop.example.co.uk"));
}

}  // namespace
}  // namespace drovan::server

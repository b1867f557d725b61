#include "domains/domain_names.h"

#include <gtest/gtest.h>

#include "base/refusal.h"

namespace drovan::server {
namespace {

TEST(DomainNames, AcceptOwnableDomainsOnly) {
  EXPECT_EQ(normalize_domain("WWW.Example.com.", "localhost"), "www.example.com");
  EXPECT_EQ(normalize_domain("xn--bcher-kva.de", "localhost"), "xn--bcher-kva.de");
  // The ends of the allowed characters and of the label and name lengths.
  const std::string label(63, 'a'), longest = label + "." + label + "." + label + "." + std::string(57, 'b') + ".com";
  for (const std::string& good : {std::string("az09.com"), std::string("a-z.com"), label + ".com", longest,
                                  longest + "."}) {
    EXPECT_EQ(normalize_domain(good, "localhost"), good.ends_with('.') ? good.substr(0, good.size() - 1) : good);
  }
  for (const std::string& bad : {std::string(64, 'a') + ".com", "b" + longest, std::string("example.com.."),
                                 std::string("a`b.com"), std::string("a{b.com"), std::string("a/b.com"),
                                 std::string("a:b.com"), std::string(".example.com")}) {
    EXPECT_THROW(normalize_domain(bad, "localhost"), Refusal) << bad;
  }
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

#include "site/host_names.h"

#include <gtest/gtest.h>

namespace drovan::server {
namespace {

TEST(HostNames, TellSitesFromTheService) {
  using K = HostTarget::Kind;
  struct Case {
    const char* host;
    K kind;
    const char* name;
  } cases[] = {
      {"127.0.0.1:8080", K::Service, ""},         {"localhost:8080", K::Service, ""},
      {"localhost", K::Service, ""},              {"[::1]:8080", K::Service, ""},
      {"", K::Service, ""},                       {"my-site.localhost:8080", K::Project, "my-site"},
      {"My-Site.LOCALHOST", K::Project, "my-site"}, {"my-site.localhost.", K::Project, "my-site"},
      {"a.b.localhost:1", K::NoSuchSite, "a.b"},  {"-x.localhost", K::NoSuchSite, "-x"},
      {"www.example.com:8080", K::OtherDomain, "www.example.com"},
  };
  for (const Case& c : cases) {
    HostTarget t = classify_host(c.host, "localhost");
    EXPECT_EQ(t.kind, c.kind) << c.host;
    EXPECT_EQ(t.name, c.name) << c.host;
  }
}

}  // namespace
}  // namespace drovan::server

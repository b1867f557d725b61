#pragma once
// Which of the service's faces a request's Host header asks for: the API
// and service pages (the bare address, "localhost", an IP address), a
// project's site (PROJECT.<site domain>), or possibly a custom domain.
#include <string>
#include <string_view>

namespace drovan::server {

struct HostTarget {
  enum class Kind { Service, Project, NoSuchSite, OtherDomain };
  Kind kind = Kind::Service;
  std::string name;  // the project, or the domain, lower case
};

HostTarget classify_host(std::string_view host_header, std::string_view site_domain);

}  // namespace drovan::server

#pragma once
// Which domains a project may be connected to, and whether a domain is a
// bare (registrable) domain, which needs A records, or a subdomain, which
// takes a CNAME. The public suffix list decides what is registrable.
#include <string>
#include <string_view>

namespace drovan::server {

// The domain in lower case without a final dot. Refuses (invalid) what is not
// a domain name a user can own, and a domain under `site_domain`.
std::string normalize_domain(std::string_view input, std::string_view site_domain);
bool is_bare_domain(const std::string& domain);

}  // namespace drovan::server

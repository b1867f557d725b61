#include "storage/project_names.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/refusal.h"

namespace drovan::server {

namespace {

// Names of the service's own hosts, and those that look like them.
constexpr std::string_view kReserved[] = {"admin", "api",  "assets", "cdn",    "dashboard", "docs",   "drovan",
                                          "ftp",   "help", "imap",   "localhost", "mail",   "ns1",    "ns2",
                                          "pop",   "smtp", "static", "status", "www"};

}  // namespace

bool is_valid_project_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_reserved_project_name(std::string_view name) {
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

void check_project_name(std::string_view name) {
  if (!is_valid_project_name(name))
    throw Refusal(Refusal::Kind::invalid,
                    "Project name must be 3 to 63 characters of lower-case letters, digits and hyphens, "
                    "and must not start or end with a hyphen");
  if (is_reserved_project_name(name))
    throw Refusal(Refusal::Kind::invalid, "Project name " + std::string(name) + " is reserved; choose another");
}

}  // namespace drovan::server

#pragma once
// The rules for project names, which are also host names under the site
// domain: 3 to 63 characters of a-z, 0-9 and "-", no hyphen at either end,
// and none of the names the service keeps for itself.
#include <string_view>

namespace drovan::server {

bool is_valid_project_name(std::string_view name);
bool is_reserved_project_name(std::string_view name);
// Refuses (invalid), with the message the client shows when `name` breaks a rule.
void check_project_name(std::string_view name);

}  // namespace drovan::server

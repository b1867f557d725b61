#pragma once
#include <string>
#include <string_view>

namespace drovan {

// An RFC 3339 time shown in the local time zone as "%Y-%m-%d %H:%M"; any
// other text unchanged.
std::string format_timestamp(std::string_view text);

}  // namespace drovan

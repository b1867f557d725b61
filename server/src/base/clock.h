#pragma once
// Times are kept as Unix seconds and shown as RFC 3339 UTC texts
// ("2025-03-04T16:05:00Z").
#include <cstdint>
#include <string>

namespace drovan::server {

std::int64_t unix_now();
std::string rfc3339(std::int64_t unix_seconds);
// The time in UTC by a strftime `format` (at most 63 characters long).
std::string utc_text(std::int64_t unix_seconds, const char* format);

}  // namespace drovan::server

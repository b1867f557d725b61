#pragma once
// Small text helpers shared by every module: UTF-8 checks and Unicode-aware
// trimming.
#include <string>
#include <string_view>

namespace drovan::text {

bool is_valid_utf8(std::string_view s);
// Each invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);
// Removes Unicode White_Space from both ends (the text must be UTF-8).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_blank(std::string_view s);
// Removes every trailing "/".
std::string strip_trailing_slashes(std::string_view s);

}  // namespace drovan::text

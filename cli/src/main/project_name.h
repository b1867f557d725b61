#pragma once
// The project name a deploy goes to, derived from a directory name or a
// name the user gave.
#include <string>
#include <string_view>

namespace drovan {

// Lower-cases the text (full Unicode mapping), turns every character other
// than a-z and 0-9 into one "-", and strips "-" from both ends.
std::string sanitize_project_name(std::string_view text);

}  // namespace drovan

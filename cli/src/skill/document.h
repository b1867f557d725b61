#pragma once
// The /drovan guide (skill/SKILL.md), built into the program.
#include <string_view>

namespace drovan {

// The same bytes on every call and for every assistant.
std::string_view skill_document();

}  // namespace drovan

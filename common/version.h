#pragma once
// The release number of both programs. It is written once, in the top-level
// CMakeLists.txt (project VERSION), which hands it to the code as
// DROVAN_VERSION, a string literal that can be joined to others at compile
// time.
#include <string_view>

#ifndef DROVAN_VERSION
#error "DROVAN_VERSION comes from the build (link drovan_common)"
#endif

namespace drovan {

inline constexpr std::string_view kVersion = DROVAN_VERSION;

}  // namespace drovan

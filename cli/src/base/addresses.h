#pragma once
// The program's version and the service's addresses the program itself
// uses: the help text, the default server, the skill notice and the updater
// name them. The guide (skill/SKILL.md) names more, as text; its test holds
// those.
#include <string_view>

#include "common/version.h"

namespace drovan {

inline constexpr std::string_view kUserAgent = "drovan-cli/" DROVAN_VERSION;

inline constexpr std::string_view kDefaultApiUrl = "https://drovan.dev";
inline constexpr std::string_view kDocsUrl = "https://drovan.dev/docs";
inline constexpr std::string_view kSkillDocUrl = "https://drovan.dev/skill.md";
inline constexpr std::string_view kUpdateFeedUrl = "https://drovan.dev/cli/latest.json";

}  // namespace drovan

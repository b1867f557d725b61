#pragma once
// The program's version and the service's public addresses, kept in one
// place: the help text, the default server, the skill guide and the updater
// all name them.
#include <string_view>

namespace drovan {

inline constexpr std::string_view kVersion = "0.1.2";
inline constexpr std::string_view kUserAgent = "drovan-cli/0.1.2";

inline constexpr std::string_view kSiteUrl = "https://drovan.dev";
inline constexpr std::string_view kDefaultApiUrl = "https://drovan.dev";
inline constexpr std::string_view kDocsUrl = "https://drovan.dev/docs";
inline constexpr std::string_view kSkillDocUrl = "https://drovan.dev/skill.md";
inline constexpr std::string_view kLlmsTxtUrl = "https://drovan.dev/llms.txt";
inline constexpr std::string_view kInstallScriptUrl = "https://drovan.dev/install.sh";
inline constexpr std::string_view kUpdateFeedUrl = "https://drovan.dev/cli/latest.json";
inline constexpr std::string_view kReleaseHost = "https://releases.drovan.dev";
// Projects are served at https://<project>.drovan.site; the older domain
// still redirects there.
inline constexpr std::string_view kProjectDomain = "drovan.site";
inline constexpr std::string_view kOldProjectDomain = "drovan.page";

}  // namespace drovan

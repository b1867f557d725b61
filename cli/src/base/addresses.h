#pragma once
// The program's version and the service's public addresses, kept in one
// place: the help text, the default server, the skill guide and the updater
// all name them. The guide (skill/SKILL.md) spells them out as text; its
// test fails when it names an address of the service that is not here.
#include <string_view>

#include "common/version.h"

namespace drovan {

inline constexpr std::string_view kUserAgent = "drovan-cli/" DROVAN_VERSION;

inline constexpr std::string_view kSiteUrl = "https://drovan.dev";
inline constexpr std::string_view kDefaultApiUrl = "https://drovan.dev";
inline constexpr std::string_view kDocsUrl = "https://drovan.dev/docs";
inline constexpr std::string_view kSkillDocUrl = "https://drovan.dev/skill.md";
inline constexpr std::string_view kLlmsTxtUrl = "https://drovan.dev/llms.txt";
inline constexpr std::string_view kInstallScriptUrl = "https://drovan.dev/install.sh";
inline constexpr std::string_view kUpdateFeedUrl = "https://drovan.dev/cli/latest.json";
inline constexpr std::string_view kReleaseHost = "https://releases.drovan.dev";
// The Windows build the guide points at; its folder is named after the
// release that first shipped it.
inline constexpr std::string_view kWindowsDownloadUrl =
    "https://releases.drovan.dev/v0.1.1/drovan-windows-x86_64.exe";

// The browser library of project backends and its access-rule endpoint.
inline constexpr std::string_view kSdkPackageUrl = "https://drovan.dev/sdk/drovan-sdk-0.2.0.tgz";
inline constexpr std::string_view kSdkLatestUrl = "https://drovan.dev/sdk/latest.json";
inline constexpr std::string_view kSdkModuleUrl = "https://drovan.dev/sdk/0.2.0/index.js";
inline constexpr std::string_view kPolicyEndpointUrl = "https://drovan.dev/rls/v1/policy";
// Projects are served at https://<project>.drovan.site; the older domain
// still redirects there.
inline constexpr std::string_view kProjectDomain = "drovan.site";
inline constexpr std::string_view kOldProjectDomain = "drovan.page";

}  // namespace drovan

#pragma once
// Where each AI assistant looks for per-user skills. The order is the order
// of writing and of every listing.
#include <array>
#include <optional>
#include <string_view>

namespace drovan {

struct SkillTarget {
  std::string_view agent;   // label shown to the user and in JSON
  std::string_view folder;  // under the home directory, joined as written
  // Written only when this folder exists directly under the home directory
  // (as a directory), i.e. when the assistant is installed.
  std::optional<std::string_view> marker;
};

inline constexpr std::array<SkillTarget, 3> kSkillTargets{{
    {"Claude Code", ".claude/skills", std::nullopt},
    {"Codex, Gemini CLI (Agent Skills)", ".agents/skills", std::nullopt},
    {"GitHub Copilot", ".copilot/skills", ".copilot"},
}};

// The skill's folder name inside each skills folder, and the name under
// which assistants offer it (/drovan).
inline constexpr std::string_view kSkillName = "drovan";
inline constexpr std::string_view kSkillFileName = "SKILL.md";

}  // namespace drovan

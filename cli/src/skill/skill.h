#pragma once
// Installs the /drovan guide into the AI assistants' skill folders.
#include <optional>
#include <string>
#include <vector>

namespace drovan {

struct InstalledSkill {
  std::string agent;  // label shown to the user
  std::string path;   // the written SKILL.md
};

std::vector<InstalledSkill> install_skill();
// Writes the skill only when this version has not yet done so; never fails.
std::optional<std::vector<InstalledSkill>> refresh_skill();

}  // namespace drovan

#pragma once
// Installs the /drovan guide into the AI assistants' skill folders and
// records the program version that did it, so that each version writes its
// own guide once.
#include <optional>
#include <string>
#include <vector>

namespace drovan {

struct InstalledSkill {
  std::string agent;  // label shown to the user
  std::string path;   // the written SKILL.md
};

// Always writes, in table order; the first failing target ends the run
// (earlier files stay, the version is not recorded). Throws Error.
std::vector<InstalledSkill> install_skill();
// Writes the skill only when this version has not yet done so and
// DROVAN_NO_SKILL does not forbid it; never fails (a failure reads as
// "nothing written", and the next run tries again).
std::optional<std::vector<InstalledSkill>> refresh_skill();

}  // namespace drovan

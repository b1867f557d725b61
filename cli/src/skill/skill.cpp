#include "skill/skill.h"

#include "base/error.h"

namespace drovan {

// The guide and its installation are not built yet.
std::vector<InstalledSkill> install_skill() { throw Error("installing the skill is not available in this build"); }

std::optional<std::vector<InstalledSkill>> refresh_skill() { return std::nullopt; }

}  // namespace drovan

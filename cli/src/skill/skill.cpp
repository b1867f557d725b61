#include "skill/skill.h"

#include <filesystem>
#include <system_error>

#include "api/settings.h"
#include "base/addresses.h"
#include "base/platform.h"
#include "common/error.h"
#include "common/fs.h"
#include "skill/document.h"
#include "skill/targets.h"

namespace drovan {
namespace {

// HOME, else USERPROFILE. Unlike the settings store, an empty HOME means
// "no home" rather than "the current directory": skills written into a
// project folder by accident would be worse than none.
std::optional<std::filesystem::path> home_directory() {
  auto home = platform::env_text("HOME");
  if (!home) home = platform::env_text("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return fs::path_from_text(*home);
}

bool exists_as_directory(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::vector<InstalledSkill> install_skill() {
  auto home = home_directory();
  if (!home) throw Error("no home directory");

  std::vector<InstalledSkill> installed;
  for (const SkillTarget& target : kSkillTargets) {
    if (target.marker && !exists_as_directory(*home / *target.marker)) continue;
    // Shown to the user: with the system's own separators throughout.
    auto dir = (*home / target.folder / kSkillName).make_preferred();
    if (auto ec = fs::make_directories(dir)) throw os_error("creating " + fs::path_text(dir), ec.value());
    auto file = dir / kSkillFileName;
    fs::write_file_atomic(file, skill_document(), 0644);
    installed.push_back({std::string(target.agent), fs::path_text(file)});
  }

  Settings settings = load_settings();
  settings["skillVersion"] = std::string(kVersion);
  save_settings(settings);
  return installed;
}

std::optional<std::vector<InstalledSkill>> refresh_skill() {
  if (auto off = platform::env("DROVAN_NO_SKILL"); off && !off->empty() && *off != "0") return std::nullopt;

  // A damaged settings file reads as empty, and recording the version would
  // then replace it, token and all, without the user having asked for
  // anything. Leave it for the user (or a login) to repair.
  std::optional<Settings> settings = load_intact_settings();
  if (!settings) return std::nullopt;
  if (auto it = settings->find("skillVersion"); it != settings->end() && it->is_string() &&
                                               it->get<std::string>() == kVersion)
    return std::nullopt;

  try {
    return install_skill();
  } catch (const std::exception&) {
    // Left unrecorded, so the next run tries again; the command itself
    // must not suffer for it.
    return std::nullopt;
  }
}

}  // namespace drovan

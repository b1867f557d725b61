#include <string>

#include "base/addresses.h"
#include "main/command.h"
#include "skill/skill.h"

namespace drovan {
namespace cmd {
struct Install {};
}  // namespace cmd


namespace {

// Labels are padded on their unpainted text so the paths line up.
std::string padded(const std::string& label, std::size_t width) {
  return label.size() >= width ? label : label + std::string(width - label.size(), ' ');
}

}  // namespace

void run_install(const Context& ctx, const cmd::Install&) {
  std::vector<InstalledSkill> installed = install_skill();

  nlohmann::json skills = nlohmann::json::array();
  for (const auto& s : installed) skills.push_back({{"agent", s.agent}, {"path", s.path}});

  print_result(ctx.mode, {{"skills", skills}}, [&] {
    std::string text = paint(ctx.mode, style::kGreen, "✓") + " Installed the /drovan AI skill:\n";
    for (const auto& s : installed)
      text += "  " + padded(s.agent, 34) + " " + paint(ctx.mode, style::kGrey, s.path) + "\n";
    text += "\n";
    text += "Ask your assistant to \"deploy this to Drovan\" (in Claude Code: " +
            paint(ctx.mode, style::kCyan, "/drovan") + "). ChatGPT: point it at " + std::string(kSkillDocUrl);
    return text;
  });
}

extern const CommandSpec install_command =
    command<cmd::Install>(
        "install", "Install (or reinstall) the /drovan AI skill for Claude Code, Codex, Gemini CLI and Copilot")
        .without_skill_refresh()
        .runs(run_install);

}  // namespace drovan

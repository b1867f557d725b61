#include "docs.h"

namespace drovan::docs {
namespace {

void walk(const GrammarCommand& c, const GrammarCommand* parent, std::vector<std::string> words,
          std::vector<CommandPath>& out) {
  out.push_back({words, &c, parent});
  for (const GrammarCommand& sub : c.commands) {
    std::vector<std::string> next = words;
    next.push_back(sub.name);
    walk(sub, &c, next, out);
  }
}

}  // namespace

ValueKind value_kind(const std::string& value_name) {
  if (value_name == "DIR" || value_name == "OUT") return ValueKind::Directory;
  if (value_name == "PROJECT") return ValueKind::Project;
  if (value_name == "COMMAND") return ValueKind::Command;
  return ValueKind::None;
}

std::vector<CommandPath> command_paths(const GrammarCommand& root) {
  std::vector<CommandPath> out;
  walk(root, nullptr, {}, out);
  return out;
}

}  // namespace drovan::docs

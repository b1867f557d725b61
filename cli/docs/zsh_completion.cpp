// The zsh completion: one function per command path, each an _arguments
// call with that command's options and positional arguments; a command with
// commands under it hands the rest of the line to the chosen one's function.
#include "docs.h"

namespace drovan::docs {
namespace {

// Inside single quotes.
std::string in_quotes(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// An _arguments description in brackets.
std::string bracketed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A _describe entry: a colon in the name would end it.
std::string described(const std::string& name, const std::string& help) { return name + ":" + help; }

std::string function_name(const std::vector<std::string>& words) {
  std::string name = "_drovan_cmd";
  for (const auto& w : words) name += "_" + w;
  return name;
}

std::string action_for(ValueKind kind, const GrammarCommand* parent) {
  switch (kind) {
    case ValueKind::Directory: return "_files -/";
    case ValueKind::Project: return "_drovan_projects";
    case ValueKind::Command: {
      std::string words;
      if (parent != nullptr)
        for (const GrammarCommand& c : parent->commands) {
          if (c.name == "help") continue;
          words += (words.empty() ? "" : " ") + c.name;
          for (const auto& second : c.second_names) words += " " + second;
        }
      return "(" + words + ")";
    }
    case ValueKind::None: break;
  }
  return " ";
}

constexpr const char* kHead = R"TEXT(#compdef drovan
# zsh completion for drovan. Generated from the program's command table when
# it is built: edit the table, not this file.

# Project names, asked of the service only when a login is at hand (a token
# in DROVAN_TOKEN or the settings); never prompts, never waits long.
_drovan_projects() {
  local -a projects
  local -a url_args
  [[ -n $_drovan_url ]] && url_args=(--api-url $_drovan_url)
  DROVAN_NO_SKILL=1 $_drovan_exe token </dev/null >/dev/null 2>&1 || return 1
  projects=(${(f)"$(DROVAN_NO_SKILL=1 timeout 5 $_drovan_exe list --json $url_args </dev/null 2>/dev/null |
    sed -n 's/^    "name": "\([^"\\]*\)".*/\1/p')"})
  _describe -t projects project projects
}
)TEXT";

}  // namespace

std::string zsh_completion(const GrammarCommand& root) {
  std::string s = kHead;
  for (const CommandPath& p : command_paths(root)) {
    const GrammarCommand& c = *p.command;
    std::vector<std::string> specs;
    int positionals = 0;
    for (const GrammarOption& o : c.options) {
      if (o.positional) {
        ++positionals;
        std::string action = action_for(value_kind(o.names.front()), p.parent);
        if (value_kind(o.names.front()) == ValueKind::Command)
          specs.push_back("'*:" + o.names.front() + ":" + in_quotes(action) + "'");
        else
          specs.push_back("'" + std::to_string(positionals) + (o.required ? ":" : "::") + o.names.front() + ":" +
                          in_quotes(action) + "'");
        continue;
      }
      std::string group = "(";
      for (const auto& n : o.names) group += (group.size() > 1 ? " " : "") + n;
      group += ")";
      for (const auto& n : o.names) {
        std::string spec = group + n;
        if (!o.value_name.empty()) spec += n.starts_with("--") ? "=" : "+";
        spec += "[" + bracketed(o.help) + "]";
        if (!o.value_name.empty()) spec += ":" + o.value_name + ":" + action_for(value_kind(o.value_name), p.parent);
        specs.push_back("'" + in_quotes(spec) + "'");
      }
    }
    if (!c.commands.empty()) {
      specs.push_back("'" + std::to_string(positionals + 1) + ":command:->command'");
      specs.push_back("'*::arg:->args'");
    }

    s += "\n" + function_name(p.words) + "() {\n";
    s += "  local curcontext=$curcontext state line ret=1\n";
    s += "  typeset -A opt_args\n";
    s += "  _arguments -C";
    for (const auto& spec : specs) s += " \\\n    " + spec;
    s += " && ret=0\n";
    if (!c.commands.empty()) {
      s += "  case $state in\n";
      s += "    command)\n";
      s += "      local -a commands=(\n";
      for (const GrammarCommand& sub : c.commands) {
        s += "        '" + in_quotes(described(sub.name, sub.help)) + "'\n";
        for (const auto& second : sub.second_names) s += "        '" + in_quotes(described(second, sub.help)) + "'\n";
      }
      s += "      )\n";
      s += "      _describe -t commands command commands && ret=0\n";
      s += "      ;;\n";
      s += "    args)\n";
      s += "      case $line[" + std::to_string(positionals + 1) + "] in\n";
      for (const GrammarCommand& sub : c.commands) {
        std::vector<std::string> words = p.words;
        words.push_back(sub.name);
        std::string pattern = sub.name;
        for (const auto& second : sub.second_names) pattern += "|" + second;
        s += "        " + pattern + ") " + function_name(words) + " && ret=0 ;;\n";
      }
      s += "      esac\n";
      s += "      ;;\n";
      s += "  esac\n";
    }
    s += "  return ret\n}\n";
  }
  s += R"TEXT(
_drovan() {
  local _drovan_exe=$words[1] _drovan_url="" word
  local -i i
  for ((i = 2; i < CURRENT; i++)); do
    word=$words[i]
    case $word in
      --api-url) _drovan_url=$words[i+1] ;;
      --api-url=*) _drovan_url=${word#*=} ;;
    esac
  done
  )TEXT" + function_name({}) + R"TEXT(
}

_drovan "$@"
)TEXT";
  return s;
}

}  // namespace drovan::docs

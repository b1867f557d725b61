// The bash completion: a table of the grammar (one case per command path)
// and a fixed walker that follows the words typed so far through it: words
// that name a command under the current one descend, options that take a
// value skip their value, everything else counts as a positional argument.
// The word being completed is then an option, an option's value, a
// positional argument or a command name, as the table says.
#include "docs.h"

namespace drovan::docs {
namespace {

std::string join(const std::vector<std::string>& words, const std::string& sep = " ") {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : sep) + w;
  return out;
}

const char* kind_word(ValueKind k) {
  switch (k) {
    case ValueKind::Directory: return "dir";
    case ValueKind::Project: return "project";
    case ValueKind::Command: return "command";
    case ValueKind::None: break;
  }
  return "none";
}

constexpr const char* kHead = R"TEXT(# bash completion for drovan                               -*- shell-script -*-
# Generated from the program's command table when it is built: edit the
# table, not this file.

# Project names, asked of the service only when a login is at hand (a token
# in DROVAN_TOKEN or the settings); never prompts, never waits long.
_drovan_projects() {
  local -a url_args=()
  [[ -n $url ]] && url_args=(--api-url "$url")
  DROVAN_NO_SKILL=1 "$exe" token </dev/null >/dev/null 2>&1 || return 0
  DROVAN_NO_SKILL=1 timeout 5 "$exe" list --json "${url_args[@]}" </dev/null 2>/dev/null |
    sed -n 's/^    "name": "\([^"\\]*\)".*/\1/p'
}

_drovan_value() {
  case $1 in
    dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$2"))
      ;;
    project) COMPREPLY=($(compgen -W "$(_drovan_projects)" -- "$2")) ;;
    command) COMPREPLY=($(compgen -W "$parent_words" -- "$2")) ;;
  esac
}

# What the value of option $1 completes to under the current command;
# nothing when the option takes no value.
_drovan_kind() {
  local pair
  for pair in $valued; do
    [[ ${pair%%:*} == "$1" ]] && { echo "${pair#*:}"; return; }
  done
}

)TEXT";

constexpr const char* kWalker = R"TEXT(
_drovan() {
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -ra words <<<"$line"
  [[ ${#words[@]} -eq 0 || $line =~ [[:space:]]$ ]] && words+=("")
  local cur=${words[${#words[@]}-1]}
  local exe=${words[0]:-drovan} path="" url="" word pending="" pair found parent_words=""
  local opts valued positionals commands
  local -i npos=0 rest=0 i
  _drovan_grammar ""
  for ((i = 1; i < ${#words[@]} - 1; i++)); do
    word=${words[i]}
    if [[ -n $pending ]]; then
      [[ $pending == --api-url ]] && url=$word
      pending=""
      continue
    fi
    if ((!rest)) && [[ $word == -* ]]; then
      case $word in
        --) rest=1 ;;
        --api-url=*) url=${word#*=} ;;
        --*=*) ;;
        *) [[ -n $(_drovan_kind "$word") ]] && pending=$word ;;
      esac
      continue
    fi
    found=""
    if ((!rest)); then
      for pair in $commands; do
        [[ ${pair%%:*} == "$word" ]] && { found=${pair#*:}; break; }
      done
    fi
    if [[ -n $found ]]; then
      parent_words=""
      for pair in $commands; do
        [[ ${pair%%:*} != help ]] && parent_words+=" ${pair%%:*}"
      done
      path=${path:+$path }$found
      npos=0
      _drovan_grammar "$path"
    else
      npos+=1
    fi
  done

  COMPREPLY=()
  if [[ -n $pending ]]; then
    _drovan_value "$(_drovan_kind "$pending")" "$cur"
  elif ((!rest)) && [[ $cur == --*=* ]]; then
    _drovan_value "$(_drovan_kind "${cur%%=*}")" "${cur#*=}"
  elif ((!rest)) && [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  else
    local -a kinds=($positionals)
    if ((npos < ${#kinds[@]})); then
      _drovan_value "${kinds[npos]}" "$cur"
    elif ((!rest && npos == ${#kinds[@]})) && [[ -n $commands ]]; then
      local names=""
      for pair in $commands; do names+=" ${pair%%:*}"; done
      COMPREPLY=($(compgen -W "$names" -- "$cur"))
    fi
  fi
}

complete -F _drovan drovan
)TEXT";

}  // namespace

std::string bash_completion(const GrammarCommand& root) {
  std::string s = kHead;
  s += "# The grammar of the command named by $1 (first names, space separated):\n";
  s += "# its options, those that take a value (option:what-it-completes-to), what\n";
  s += "# its positional arguments complete to, and the commands under it\n";
  s += "# (word:first-name).\n";
  s += "_drovan_grammar() {\n";
  s += "  opts=\"\" valued=\"\" positionals=\"\" commands=\"\"\n";
  s += "  case $1 in\n";
  for (const CommandPath& p : command_paths(root)) {
    std::vector<std::string> opts, valued, positionals, commands;
    for (const GrammarOption& o : p.command->options) {
      if (o.positional) {
        positionals.push_back(kind_word(value_kind(o.names.front())));
        continue;
      }
      for (const auto& n : o.names) {
        opts.push_back(n);
        if (!o.value_name.empty()) valued.push_back(n + ":" + kind_word(value_kind(o.value_name)));
      }
    }
    for (const GrammarCommand& c : p.command->commands) {
      commands.push_back(c.name + ":" + c.name);
      for (const auto& second : c.second_names) commands.push_back(second + ":" + c.name);
    }
    s += "    \"" + join(p.words) + "\")\n";
    s += "      opts=\"" + join(opts) + "\"\n";
    if (!valued.empty()) s += "      valued=\"" + join(valued) + "\"\n";
    if (!positionals.empty()) s += "      positionals=\"" + join(positionals) + "\"\n";
    if (!commands.empty()) s += "      commands=\"" + join(commands) + "\"\n";
    s += "      ;;\n";
  }
  s += "  esac\n}\n";
  s += kWalker;
  return s;
}

}  // namespace drovan::docs

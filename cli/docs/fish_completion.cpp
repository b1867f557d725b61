// The fish completion: a table of the grammar (the commands under each
// command path and the options that take a value), a walker that finds the
// command path and the count of positional words typed so far, and one
// `complete` line per option, command and positional argument, each under
// the condition that the line is at that command.
#include "docs.h"

namespace drovan::docs {
namespace {

std::string in_quotes(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string arguments_for(ValueKind kind, const GrammarCommand* parent) {
  switch (kind) {
    case ValueKind::Directory: return " -a '(__fish_complete_directories (commandline -ct))'";
    case ValueKind::Project: return " -a '(__drovan_projects)'";
    case ValueKind::Command: {
      std::vector<std::string> words;
      if (parent != nullptr)
        for (const GrammarCommand& c : parent->commands) {
          if (c.name == "help") continue;
          words.push_back(c.name);
          for (const auto& second : c.second_names) words.push_back(second);
        }
      return " -a " + in_quotes(join(words));
    }
    case ValueKind::None: break;
  }
  return "";
}

constexpr const char* kHead = R"TEXT(# fish completion for drovan. Generated from the program's command table when
# it is built: edit the table, not this file.

# Project names, asked of the service only when a login is at hand (a token
# in DROVAN_TOKEN or the settings); never prompts, never waits long.
function __drovan_projects
    set -l tokens (commandline -opc)
    set -l url_args
    for i in (seq 2 (count $tokens))
        switch $tokens[$i]
            case --api-url
                set url_args --api-url $tokens[(math $i + 1)]
            case '--api-url=*'
                set url_args --api-url (string replace -- --api-url= '' $tokens[$i])
        end
    end
    env DROVAN_NO_SKILL=1 $tokens[1] token </dev/null >/dev/null 2>&1; or return 0
    env DROVAN_NO_SKILL=1 timeout 5 $tokens[1] list --json $url_args </dev/null 2>/dev/null | string replace -rf '^    "name": "([^"\\\\]*)".*' '$1'
end

# The command path (first names, space separated) and the number of
# positional words after it, one per line.
function __drovan_where
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l path ''
    set -l npos 0
    set -l pending 0
    set -l rest 0
    for word in $tokens
        if test $pending = 1
            set pending 0
            continue
        end
        if test $rest = 0; and string match -q -- '-*' $word
            if test "$word" = --
                set rest 1
            else if contains -- $word (__drovan_valued $path)
                set pending 1
            end
            continue
        end
        set -l found ''
        if test $rest = 0
            for pair in (__drovan_commands $path)
                set -l kv (string split : -- $pair)
                if test "$kv[1]" = "$word"
                    set found $kv[2]
                    break
                end
            end
        end
        if test -n "$found"
            set path (string trim -- "$path $found")
            set npos 0
        else
            set npos (math $npos + 1)
        end
    end
    echo $path
    echo $npos
end

# True when the line is at command path $1 and, if given, after $2
# positional words.
function __drovan_at --argument-names want_path want_npos
    set -l here (__drovan_where)
    test "$here[1]" = "$want_path"; or return 1
    test -z "$want_npos"; or test "$here[2]" = "$want_npos"
end

complete -c drovan -f
)TEXT";

}  // namespace

std::string fish_completion(const GrammarCommand& root) {
  std::string commands_table =
      "\n# word:first-name of the commands under each command path.\n"
      "function __drovan_commands --argument-names path\n    switch \"$path\"\n";
  std::string valued_table =
      "\n# The options that take a value under each command path.\n"
      "function __drovan_valued --argument-names path\n    switch \"$path\"\n";
  std::string lines;
  for (const CommandPath& p : command_paths(root)) {
    const GrammarCommand& c = *p.command;
    std::string path = join(p.words);
    std::string at = " -n " + in_quotes("__drovan_at " + in_quotes(path));
    std::vector<std::string> valued, pairs;
    int positionals = 0;
    lines += "\n# " + (path.empty() ? std::string("drovan") : "drovan " + path) + "\n";
    for (const GrammarOption& o : c.options) {
      if (o.positional) {
        std::string args = arguments_for(value_kind(o.names.front()), p.parent);
        std::string nth = " -n " + in_quotes("__drovan_at " + in_quotes(path) + " " + std::to_string(positionals));
        std::string where = value_kind(o.names.front()) == ValueKind::Command ? at : nth;
        if (!args.empty()) lines += "complete -c drovan" + where + args + "\n";
        ++positionals;
        continue;
      }
      std::string names;
      for (const auto& n : o.names) {
        names += n.starts_with("--") ? " -l " + n.substr(2) : " -s " + n.substr(1);
        if (!o.value_name.empty()) valued.push_back(n);
      }
      std::string value = o.value_name.empty() ? "" : " -x" + arguments_for(value_kind(o.value_name), p.parent);
      lines += "complete -c drovan" + at + names + value + (o.help.empty() ? "" : " -d " + in_quotes(o.help)) + "\n";
    }
    std::string after = " -n " + in_quotes("__drovan_at " + in_quotes(path) + " " + std::to_string(positionals));
    for (const GrammarCommand& sub : c.commands) {
      pairs.push_back(sub.name + ":" + sub.name);
      lines += "complete -c drovan" + after + " -a " + sub.name + " -d " + in_quotes(sub.help) + "\n";
      for (const auto& second : sub.second_names) {
        pairs.push_back(second + ":" + sub.name);
        lines += "complete -c drovan" + after + " -a " + second + " -d " + in_quotes(sub.help) + "\n";
      }
    }
    std::string label = "        case " + in_quotes(path) + "\n";
    if (!pairs.empty()) commands_table += label + "            printf '%s\\n' " + join(pairs) + "\n";
    if (!valued.empty()) valued_table += label + "            printf '%s\\n' " + join(valued) + "\n";
  }
  commands_table += "    end\nend\n";
  valued_table += "    end\nend\n";
  return kHead + commands_table + valued_table + lines;
}

}  // namespace drovan::docs

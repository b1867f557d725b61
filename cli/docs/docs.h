#pragma once
// Shell completions and the manual page of drovan, written from the grammar
// the parser holds (describe_grammar), so that they list exactly what the
// parser accepts. The build runs generate.cpp to write them.
#include <string>
#include <vector>

#include "main/cli.h"

namespace drovan::docs {

// What a value or positional argument completes to.
enum class ValueKind { None, Directory, Project, Command };

// How a value is completed, from its value name: DIR and OUT are
// directories, PROJECT a project, the COMMAND of `help` a command name.
ValueKind value_kind(const std::string& value_name);

// One command, with the words that lead to it from the program name.
struct CommandPath {
  std::vector<std::string> words;  // first names: {"domains", "remove"}; empty for the program itself
  const GrammarCommand* command;
  const GrammarCommand* parent;  // null for the program itself
};

// The program and every command under it, depth first, in help order.
std::vector<CommandPath> command_paths(const GrammarCommand& root);

std::string bash_completion(const GrammarCommand& root);
std::string zsh_completion(const GrammarCommand& root);
std::string fish_completion(const GrammarCommand& root);
std::string manual_page(const GrammarCommand& root);

}  // namespace drovan::docs

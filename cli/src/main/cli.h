#pragma once
// The parsed command line: one command with its arguments, plus the two
// global options. The grammar is built from the command table.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "main/command.h"

namespace drovan {

struct Cli {
  Command command;
  std::optional<std::string> api_url;
  bool json = false;
};

// Either the parsed command line, or the exit status after the parser has
// printed help, the version or a usage error.
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
};

// `args` excludes the program name. Help and version go to `out`, usage
// errors (and the help shown for an empty command line) to `err`.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The grammar as the parser holds it, read back from the parser itself, for
// the completion scripts and the manual page: whatever the parser accepts is
// listed here, hidden second names included.
struct GrammarOption {
  std::vector<std::string> names;  // "-p", "--project"; a positional's own name, "DIR"
  std::string value_name;          // empty for flags and positionals
  std::string help;
  bool positional = false;
  bool required = false;  // positionals: as the help shows it
};

struct GrammarCommand {
  std::string name;
  std::vector<std::string> second_names;
  std::string help;
  std::vector<GrammarOption> options;
  std::vector<GrammarCommand> commands;
  std::string footer;  // the closing text of the top-level help
};

GrammarCommand describe_grammar();

}  // namespace drovan

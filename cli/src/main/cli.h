#pragma once
// The parsed command line: one command with its arguments, plus the two
// global options.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace drovan {

namespace cmd {
struct Login { std::optional<std::string> email, password; };
struct Signup { std::optional<std::string> email, password; };
struct Logout {};
struct Whoami {};
struct Token {};
struct Deploy { std::optional<std::string> dir; std::optional<std::string> project; bool dry_run = false; };
struct List {};
struct History { std::string project; };
struct Rollback { std::string project; std::optional<std::int64_t> version; };
struct Teardown { std::string project; bool yes = false; };
struct Download {
  std::string project;
  bool source = false;
  std::optional<std::string> out;
  std::optional<std::int64_t> version;
};
struct DomainAdd { std::string domain; };
struct DomainVerify { std::string domain; };
struct DomainRemove { std::string domain; };
using DomainsAction = std::variant<DomainAdd, DomainVerify, DomainRemove>;
struct Domains { std::string project; std::optional<DomainsAction> action; };
struct Keys { std::string project; bool rotate = false; };
struct Install {};
struct Update { bool check = false; bool force = false; };
}  // namespace cmd

using Command = std::variant<cmd::Login, cmd::Signup, cmd::Logout, cmd::Whoami, cmd::Token, cmd::Deploy,
                             cmd::List, cmd::History, cmd::Rollback, cmd::Teardown, cmd::Download,
                             cmd::Domains, cmd::Keys, cmd::Install, cmd::Update>;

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

// The top-level help page, as `drovan --help` prints it.
std::string top_level_help();

}  // namespace drovan

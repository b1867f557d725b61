#pragma once
// A command as one descriptor: its names, help text, arguments and options,
// and the handler that runs it. The grammar (cli.cpp), the dispatch
// (entry.cpp) and the generated completions and manual page all walk the
// table of these (command_table.cpp); nothing else lists the commands.
//
// Each command keeps its arguments in a record of its own type, declared in
// its file next to the handler. The descriptor binds every argument to a
// member of that record, so the handler receives typed values while the
// grammar only ever sees the descriptor.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/output.h"

namespace drovan {

// What every handler receives besides its own arguments.
struct Context {
  OutputMode mode = OutputMode::Text;
  std::optional<std::string> api_url;  // the global --api-url, as typed
};

// What the parser collected for one argument.
struct GivenValue {
  bool present = false;
  std::string text;
  std::int64_t number = 0;
};

struct ArgumentSpec {
  enum class Kind {
    Flag,        // --dry-run: no value
    Text,        // -p,--project PROJECT
    Number,      // -v,--version VERSION: a decimal signed 64-bit number
    Positional,  // DIR, PROJECT
  };
  Kind kind = Kind::Flag;
  std::string names;       // "-p,--project", "--dry-run"; a positional's own name, "DIR"
  std::string value_name;  // shown after an option in help; empty for flags and positionals
  std::string help;        // may be empty: the help then shows none
  bool required = false;   // positionals only
  std::string identifier;  // the record's field: "project", "dry_run", "dir"
  std::function<void(std::any& record, const GivenValue&)> store;
  std::function<nlohmann::json(const std::any& record)> load;
};

struct CommandSpec {
  std::string name;
  std::string second_name;  // answers like the name, never shown in help
  std::string help;
  std::vector<ArgumentSpec> arguments;
  // Commands under this one (domains add/verify/remove); at most one is given.
  std::vector<CommandSpec> actions;
  bool refreshes_skill = true;  // the entry refreshes the assistant skill before it runs
  std::function<std::any()> make_record;
  // For an action: puts its record into the parent command's record.
  std::function<void(std::any& parent, const std::any& action)> choose;
  std::function<void(const Context&, const std::any& record)> run;
};

// A parsed command: its descriptor and the record of its arguments.
class Command {
 public:
  Command(const CommandSpec& spec, std::any record, const CommandSpec* action = nullptr, std::any action_record = {})
      : spec_(&spec), record_(std::move(record)), action_(action), action_record_(std::move(action_record)) {}

  const CommandSpec& spec() const { return *spec_; }
  const std::string& name() const { return spec_->name; }
  void run(const Context& ctx) const { spec_->run(ctx, record_); }

  // The arguments by identifier (null when absent); a command with actions
  // also has "action": null, or the chosen action's name with its values.
  nlohmann::json values() const;

 private:
  const CommandSpec* spec_;
  std::any record_;
  const CommandSpec* action_;
  std::any action_record_;
};

// "--dry-run" -> "dry_run", "-p,--project" -> "project", "DIR" -> "dir".
std::string argument_identifier(const std::string& names);

// Builds a descriptor for a command whose arguments live in `Record`:
//
//   command<Deploy>("deploy", "Deploy a directory ...")
//       .positional("DIR", &Deploy::dir)
//       .option("-p,--project", "PROJECT", &Deploy::project, "Project name ...")
//       .flag("--dry-run", &Deploy::dry_run, "List the files ...")
//       .runs(run_deploy);
//
// The member's type decides the argument's kind: bool is a flag, an optional
// text an option with a value (or an optional positional), a plain text a
// required positional, an optional 64-bit number a number option.
template <class Record>
class command {
 public:
  command(std::string name, std::string help) {
    spec_.name = std::move(name);
    spec_.help = std::move(help);
    spec_.make_record = [] { return std::any(Record{}); };
  }

  command& second_name(std::string name) {
    spec_.second_name = std::move(name);
    return *this;
  }
  command& without_skill_refresh() {
    spec_.refreshes_skill = false;
    return *this;
  }

  command& flag(std::string names, bool Record::*member, std::string help) {
    return add(ArgumentSpec::Kind::Flag, std::move(names), "", std::move(help), false, member,
               [member](Record& r, const GivenValue& v) { r.*member = v.present; });
  }
  command& option(std::string names, std::string value_name, std::optional<std::string> Record::*member,
                  std::string help) {
    return add(ArgumentSpec::Kind::Text, std::move(names), std::move(value_name), std::move(help), false, member,
               [member](Record& r, const GivenValue& v) {
                 if (v.present) r.*member = v.text;
               });
  }
  command& option(std::string names, std::string value_name, std::optional<std::int64_t> Record::*member,
                  std::string help) {
    return add(ArgumentSpec::Kind::Number, std::move(names), std::move(value_name), std::move(help), false, member,
               [member](Record& r, const GivenValue& v) {
                 if (v.present) r.*member = v.number;
               });
  }
  command& positional(std::string name, std::optional<std::string> Record::*member) {
    return add(ArgumentSpec::Kind::Positional, std::move(name), "", "", false, member,
               [member](Record& r, const GivenValue& v) {
                 if (v.present) r.*member = v.text;
               });
  }
  command& positional(std::string name, std::string Record::*member) {
    return add(ArgumentSpec::Kind::Positional, std::move(name), "", "", true, member,
               [member](Record& r, const GivenValue& v) { r.*member = v.text; });
  }

  // An action stored into `member`, an optional variant of action records.
  template <class Action, class Variant>
  command& action(std::optional<Variant> Record::*member, const command<Action>& builder) {
    CommandSpec a = builder;
    a.choose = [member](std::any& parent, const std::any& action) {
      std::any_cast<Record&>(parent).*member = std::any_cast<const Action&>(action);
    };
    spec_.actions.push_back(std::move(a));
    return *this;
  }

  command& runs(void (*handler)(const Context&, const Record&)) {
    spec_.run = [handler](const Context& ctx, const std::any& record) {
      handler(ctx, std::any_cast<const Record&>(record));
    };
    return *this;
  }

  operator CommandSpec() const { return spec_; }  // NOLINT: the builder reads as the descriptor

 private:
  template <class Member, class Store>
  command& add(ArgumentSpec::Kind kind, std::string names, std::string value_name, std::string help, bool required,
               Member Record::*member, Store store) {
    ArgumentSpec a;
    a.kind = kind;
    a.identifier = argument_identifier(names);
    a.names = std::move(names);
    a.value_name = std::move(value_name);
    a.help = std::move(help);
    a.required = required;
    a.store = [store](std::any& record, const GivenValue& v) { store(std::any_cast<Record&>(record), v); };
    a.load = [member](const std::any& record) {
      const auto& value = std::any_cast<const Record&>(record).*member;
      if constexpr (std::is_same_v<Member, bool> || std::is_same_v<Member, std::string>) {
        return nlohmann::json(value);
      } else {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
      }
    };
    spec_.arguments.push_back(std::move(a));
    return *this;
  }

  CommandSpec spec_;
};

}  // namespace drovan

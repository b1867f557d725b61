#include "main/command_table.h"

namespace drovan {

// A command is its file under commands/, which defines `const CommandSpec
// NAME_command`, plus its line here (in the order the top-level help lists
// them) and its file in the build's source list.
#define DROVAN_COMMANDS(X) \
  X(login)                 \
  X(signup)                \
  X(logout)                \
  X(whoami)                \
  X(token)                 \
  X(deploy)                \
  X(list)                  \
  X(history)               \
  X(rollback)              \
  X(teardown)              \
  X(download)              \
  X(domains)               \
  X(keys)                  \
  X(install)               \
  X(update)

#define DROVAN_DECLARE_COMMAND(name) extern const CommandSpec name##_command;
#define DROVAN_COMMAND_ENTRY(name) &name##_command,

DROVAN_COMMANDS(DROVAN_DECLARE_COMMAND)

std::span<const CommandSpec* const> command_table() {
  static const CommandSpec* const table[] = {DROVAN_COMMANDS(DROVAN_COMMAND_ENTRY)};
  return table;
}

}  // namespace drovan

#pragma once
#include <span>

#include "main/command.h"

namespace drovan {

// Every command, in the order the top-level help lists them.
std::span<const CommandSpec* const> command_table();

}  // namespace drovan

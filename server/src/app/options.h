#pragma once
// drovan-server's command line.
#include <optional>

#include "app/service.h"

namespace drovan::server {

// The options, or nothing when the process should end with `exit_code`
// (after --help, --version, or a usage error that was printed).
std::optional<ServiceOptions> parse_options(int argc, char** argv, int& exit_code);

}  // namespace drovan::server

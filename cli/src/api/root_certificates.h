#pragma once
// The public root certificates built into the executable (PEM, concatenated).
// The service client verifies every server against these alone, so a
// certificate authority added to the system's store is never trusted.
#include <string_view>

namespace drovan::embedded {

std::string_view root_certificates();

}  // namespace drovan::embedded

#include <cstdlib>
#include <string>

#include "support/environment.h"

namespace drovan::testing {

void set_env(const char* name, std::string_view value) { ::setenv(name, std::string(value).c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

void set_env_not_text(const char* name) { ::setenv(name, "bad\xff", 1); }

}  // namespace drovan::testing

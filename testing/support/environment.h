#pragma once
// Setting and removing the test process's own environment variables, for
// code under test that reads them. Values are UTF-8 text.
#include <string_view>

namespace drovan::testing {

void set_env(const char* name, std::string_view value);
void unset_env(const char* name);

}  // namespace drovan::testing

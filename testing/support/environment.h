#pragma once
// Setting and removing the test process's own environment variables, for
// code under test that reads them. Values are UTF-8 text.
#include <string_view>

namespace drovan::testing {

void set_env(const char* name, std::string_view value);
void unset_env(const char* name);
// Sets a value that is not Unicode text, in the system's own form: bytes
// that are not UTF-8 ("bad" and 0xFF), or on Windows, whose environment is
// UTF-16, an unpaired surrogate ("bad" and U+D800).
void set_env_not_text(const char* name);

}  // namespace drovan::testing

#pragma once
// Which names of archive entries may be written below a site's folder.
// Anything that could point elsewhere is refused outright rather than
// cleaned up: an absolute name, a ".." or "." component, an empty
// component, a backslash, a drive letter, a control character.
#include <optional>
#include <string>
#include <string_view>

namespace drovan::server {

// Nothing when the name is fine (a trailing "/" marks a folder), else why
// it is refused, as a sentence about the entry.
std::optional<std::string> entry_name_problem(std::string_view name);

// "Archive entry \"<name>\"", the start of every message about an entry;
// control bytes in the name are written as \xNN.
std::string entry_label(std::string_view name);

}  // namespace drovan::server

#pragma once
// The ignore file ".drovanignore" of a deploy directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "packer/glob_set.h"

namespace drovan::packer {

// Reads ".drovanignore" directly inside `dir`. A file that is missing or
// cannot be read as UTF-8 text gives an empty matcher. Throws "bad pattern
// "<line>" in .drovanignore" (the glob parser's error as its cause) for a
// pattern that is not a valid glob.
GlobSet load_ignore_matcher(const std::filesystem::path& dir);

// Builds the matcher from the text of an ignore file. Patterns that are a
// plain name, or "*" and a literal suffix, go to the set's table look-ups
// rather than its globs.
GlobSet ignore_matcher_from_text(std::string_view text);

}  // namespace drovan::packer

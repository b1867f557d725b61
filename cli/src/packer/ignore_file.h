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
//
// With look-ups on, patterns that are a plain name or "*" and a literal
// suffix are matched by table look-ups instead of as globs; the result is
// the same (the switch exists to measure and test that).
enum class LookUps { On, Off };
GlobSet load_ignore_matcher(const std::filesystem::path& dir, LookUps look_ups = LookUps::On);

// Builds the matcher from the text of an ignore file.
GlobSet ignore_matcher_from_text(std::string_view text, LookUps look_ups = LookUps::On);

}  // namespace drovan::packer

#pragma once
// Which files of a deploy directory are sent.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "packer/ignore_file.h"

namespace drovan::packer {

// True for the entries every deploy leaves out wherever they are:
// "node_modules" and every name that begins with "." except ".well-known".
bool is_default_excluded(std::string_view name);

// The regular files below the canonical directory `dir` that the default
// excludes and the ignore file leave in, as UTF-8 paths relative to `dir`
// (components joined by "/", invalid sequences replaced by U+FFFD), sorted
// byte-wise. Symbolic links are neither listed nor followed. Throws on an
// invalid ignore pattern and on any failure of the walk.
std::vector<std::string> collect_site_files(const std::filesystem::path& dir);

}  // namespace drovan::packer

#pragma once
// How the deploy command shows a directory and an archive size.
#include <cstdint>
#include <optional>
#include <string>

namespace drovan {

// The deploy directory as the user knows it: relative to the current
// directory `cwd` when it lies below it, "." when it is that directory, and
// whole otherwise (also when the current directory is unknown).
std::string shown_directory(const std::string& canonical, const std::optional<std::string>& cwd);

// Bytes in mebibytes with one decimal, an exact tie going to the even digit.
std::string format_mebibytes(std::uint64_t bytes);

}  // namespace drovan

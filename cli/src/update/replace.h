#pragma once
#include <filesystem>
#include <string_view>

namespace drovan::update {

// Swaps `bytes` in for the executable at `exe`, which may be running: the new
// file is written beside it, the running one is moved aside to the "old.exe"
// name (deleting the copy an earlier update left there), and the new one
// takes its place.
void replace_executable(const std::filesystem::path& exe, std::string_view bytes);

// The name the running executable is moved to.
std::filesystem::path old_executable_path(const std::filesystem::path& exe);

}  // namespace drovan::update

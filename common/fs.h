#pragma once
// File-system operations with the programs' failure texts. The system calls
// behind them live in fs_*.cpp, one file per platform.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace drovan::fs {

// The whole file, or nothing when it cannot be read for any reason.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates `dir` and its missing ancestors; new directories get `mode`
// (before the umask). Existing directories are fine. On failure, `failed`
// (when given) receives the directory that could not be made.
std::error_code make_directories(const std::filesystem::path& dir, unsigned mode = 0777,
                                 std::filesystem::path* failed = nullptr);

// Replaces the file at `path` with `data` as a whole: the bytes go to a
// temporary file beside it (created with `mode`), which is then renamed over
// the target, so a reader sees either the old or the new file and a failed
// write leaves the old one intact. Throws "writing <path>" with the system's
// error as cause.
void write_file_atomic(const std::filesystem::path& path, std::string_view data, unsigned mode);

}  // namespace drovan::fs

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

// A path from the program's own text (arguments, environment, settings:
// UTF-8) and back. On POSIX systems a path is its bytes and nothing is
// converted; on Windows the text is converted to and from UTF-16 here.
std::filesystem::path path_from_text(std::string_view text);
std::string path_text(const std::filesystem::path& path);

// Whether `name` can name a file of its own in a folder on this system,
// stored as written: not empty, not "." or "..", no "/" and no NUL byte. On
// Windows also none of \ < > : " | ? * and no control character, no dot or
// space at the end (Windows would drop them) and no device name (CON, PRN,
// AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), with or without an extension.
bool is_storable_name(std::string_view name);

// Single file operations reporting the system's error: 0 on success, an
// errno value otherwise (on Windows, the errno value that says the same).
// write_new_file removes whatever stands at `path` (a link planted there,
// say), creates the file anew without following links, writes `data` whole,
// gives it `mode` (an executable one makes it runnable) and flushes it to
// disk. `created` tells whether the caller may remove the name again.
int write_new_file(const std::filesystem::path& path, std::string_view data, unsigned mode, bool& created);
int remove_file(const std::filesystem::path& path);
// Renames, replacing an existing target.
int rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace drovan::fs

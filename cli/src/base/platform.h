#pragma once
// The operating system, wrapped once: environment, terminals, process facts.
// Other systems get their own platform_*.cpp behind these declarations.
#include <cstddef>
#include <filesystem>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace drovan::platform {

// The raw value of an environment variable (no Unicode check).
std::optional<std::string> env(const char* name);
// The value only when it is valid UTF-8; invalid text counts as unset.
std::optional<std::string> env_text(const char* name);
// Whether environment names ignore case, as on Windows, where HTTP_PROXY
// and http_proxy are one variable.
bool env_names_ignore_case();

// The system's text for the code of a failed socket call as libcurl reports
// it (CURLINFO_OS_ERRNO): an errno value on POSIX systems, a Winsock code on
// Windows, where the C runtime knows no text for it.
std::string socket_error_text(long code);

enum class Stream { In, Out, Err };
bool is_terminal(Stream stream);
// The width of the terminal a stream shows on, in columns; nullopt when it
// is no terminal or the terminal does not say.
std::optional<std::size_t> terminal_columns(Stream stream);

// Called once at start-up. On Windows: standard output and error carry the
// program's bytes unchanged ("\n", not "\r\n"), and a console shows UTF-8
// and colour sequences. Nothing to do elsewhere.
void prepare_console();

// The current directory as the system reports it (not canonicalised).
std::optional<std::string> current_dir();
// Absolute path of the running executable, links not resolved.
std::string executable_path();
long process_id();

// A moment as the calendar and clock of the user's time zone show it (the
// date and time fields only); nullopt when the system cannot convert it.
// On Windows TZ counts only in the C runtime's own form ("JST-9"); the names
// that POSIX shells there (MSYS, Git Bash) put in it, such as "Asia/Tokyo",
// the C runtime misreads as UTC, so with those the system's zone applies.
std::optional<std::tm> local_time(std::time_t moment);

// Whether two names of one directory level name the same entry as the
// system's file names compare: byte for byte here, without regard to case
// on Windows ("c:" and "C:", "Users" and "users").
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace drovan::platform

namespace drovan::platform {

// Runs `program` with `args`, standard input inherited and its output
// discarded, and waits for it. Returns false when it could not be started.
bool run_discarding_output(const std::string& program, const std::vector<std::string>& args);

}  // namespace drovan::platform

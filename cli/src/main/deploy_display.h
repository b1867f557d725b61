#pragma once
// How the deploy command shows a directory and an archive size.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace drovan {

// The deploy directory as the user knows it: relative to the current
// directory `cwd` when it lies below it, "." when it is that directory, and
// whole otherwise (also when the current directory is unknown). "Below" is
// decided name by name, with the system's own separators.
std::filesystem::path shown_directory(const std::filesystem::path& canonical,
                                      const std::optional<std::filesystem::path>& cwd);

// Bytes in mebibytes with one decimal, an exact tie going to the even digit.
std::string format_mebibytes(std::uint64_t bytes);

// The live lines while the archive is packed and sent; each ends as the
// note that the deploy prints once that step is over.
std::string packing_status(std::size_t done, std::size_t total);
// `elapsed` counts from the start of the upload; rate and time left are
// its averages so far.
std::string upload_status(std::uint64_t sent, std::uint64_t total, std::chrono::steady_clock::duration elapsed);


}  // namespace drovan

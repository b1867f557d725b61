#include "main/deploy_display.h"

#include <cmath>
#include <cstdio>

#include "base/platform.h"

namespace drovan {

std::filesystem::path shown_directory(const std::filesystem::path& canonical,
                                      const std::optional<std::filesystem::path>& cwd) {
  if (!cwd || cwd->empty()) return canonical;
  // Comparing names rather than text: "/a" is not below "/a-2", and on
  // Windows either separator (and "C:\" as a root) counts.
  auto below = canonical.begin();
  for (const auto& name : *cwd) {
    if (name.empty()) continue;  // what a trailing separator leaves
    if (below == canonical.end() || !platform::same_file_name(*below, name)) return canonical;
    ++below;
  }
  if (below == canonical.end()) return ".";
  std::filesystem::path rest;
  for (; below != canonical.end(); ++below) rest /= *below;
  return rest;
}

std::string format_mebibytes(std::uint64_t bytes) {
  // The quotient by a power of two is exact below 2^53 bytes, and printf
  // rounds exact ties to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

std::string packing_status(std::size_t done, std::size_t total) {
  return "  packing… " + std::to_string(done) + "/" + std::to_string(total) + " files";
}

namespace {

std::string format_rate(double bytes_per_second) {
  if (bytes_per_second >= 1048576.0) return format_mebibytes(static_cast<std::uint64_t>(bytes_per_second)) + " MB/s";
  return std::to_string(static_cast<std::uint64_t>(bytes_per_second / 1024.0)) + " kB/s";
}

std::string format_time_left(double seconds) {
  // Rounded up: "0 s left" while bytes are still going out would be wrong.
  auto s = static_cast<std::uint64_t>(std::ceil(seconds - 0.001));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

}  // namespace

std::string upload_status(std::uint64_t sent, std::uint64_t total, std::chrono::steady_clock::duration elapsed) {
  std::string line = "  uploading…";
  if (total == 0) return line;
  if (sent >= total) return line + " " + format_mebibytes(total) + " MB sent · waiting for the service";
  line += " " + format_mebibytes(sent) + " of " + format_mebibytes(total) + " MB";
  // The first half second mostly measures the connection, not the rate.
  double seconds = std::chrono::duration<double>(elapsed).count();
  if (sent == 0 || seconds < 0.5) return line;
  double rate = static_cast<double>(sent) / seconds;
  return line + " · " + format_rate(rate) + " · " + format_time_left(static_cast<double>(total - sent) / rate) +
         " left";
}

}  // namespace drovan

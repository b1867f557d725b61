#include "main/deploy_display.h"

#include <cstdio>

namespace drovan {

std::string shown_directory(const std::string& canonical, const std::optional<std::string>& cwd) {
  if (!cwd || cwd->empty()) return canonical;
  if (canonical == *cwd) return ".";
  std::string prefix = cwd->ends_with('/') ? *cwd : *cwd + "/";
  if (canonical.starts_with(prefix)) return canonical.substr(prefix.size());
  return canonical;
}

std::string format_mebibytes(std::uint64_t bytes) {
  // The quotient by a power of two is exact below 2^53 bytes, and printf
  // rounds exact ties to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

}  // namespace drovan

#include "storage/entry_names.h"

namespace drovan::server {

namespace {

constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxComponentBytes = 255;

bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
         name[1] == ':';
}

}  // namespace

std::optional<std::string> entry_name_problem(std::string_view name) {
  const std::string unsafe =
      "has an unsafe name (absolute, \"..\", \".\", an empty part, a backslash, a drive letter or a control "
      "character)";
  if (name.empty() || name.front() == '/' || is_drive_prefix(name)) return unsafe;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || u < 0x20 || u == 0x7f) return unsafe;
  }
  if (name.size() > kMaxNameBytes) return "has a name longer than 1024 bytes";
  std::string_view rest = name;
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return unsafe;
    if (part.size() > kMaxComponentBytes) return "has a name part longer than 255 bytes";
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
}

std::string entry_label(std::string_view name) {
  // Control bytes are shown, not sent raw into a message or a terminal.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) shown += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    else shown.push_back(c);
  }
  return "Archive entry \"" + shown + "\"";
}

}  // namespace drovan::server

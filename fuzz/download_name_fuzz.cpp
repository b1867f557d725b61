// The file name a download's "Content-Disposition" suggests, which the
// client then writes inside the chosen folder. Whatever the value, a name
// must stay a plain file name there: not empty, not "." or "..", no "/" or
// backslash, only visible ASCII, space and tab. For values whose name piece
// carries no parameters (no ";"), the result must be the rule's own: the
// piece after the first "filename=" up to the next, stripped of double
// quotes at both ends.
//
// Input: the header's value; a leading byte 0xFF stands for no header.
#include <string>

#include "api/endpoints.h"
#include "fuzz_support.h"

namespace {

using namespace drovan::fuzz;

bool plain(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::optional<std::string> reference_name(std::string_view value) {
  if (!plain(value)) return std::nullopt;
  constexpr std::string_view kKey = "filename=";
  auto start = value.find(kKey);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view piece = value.substr(start + kKey.size());
  piece = piece.substr(0, piece.find(kKey));
  while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
  if (piece.empty() || piece == "." || piece == ".." || piece.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  return std::string(piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value = as_text(data, size);
  if (!value.empty() && static_cast<unsigned char>(value[0]) == 0xFF) {
    check(!drovan::suggested_file_name(std::nullopt), "a name without a header");
    return 0;
  }
  auto name = drovan::suggested_file_name(value);
  std::string shown = "value \"" + std::string(value) + "\"";
  if (name) {
    check(!name->empty() && *name != "." && *name != "..", shown + ": names no file: \"" + *name + "\"");
    check(name->find_first_of("/\\") == std::string::npos, shown + ": name with a separator: \"" + *name + "\"");
    check(plain(*name), shown + ": name with a character outside visible ASCII");
    check(value.find(*name) != std::string_view::npos, shown + ": name not taken from the value");
    check(plain(value) && value.find("filename=") != std::string_view::npos, shown + ": a name where none is due");
  }
  auto start = value.find("filename=");
  if (start != std::string_view::npos) {
    std::string_view piece = value.substr(start + 9);
    piece = piece.substr(0, piece.find("filename="));
    if (piece.find(';') == std::string_view::npos) {
      auto expected = reference_name(value);
      check(name == expected, shown + ": expected " + (expected ? "\"" + *expected + "\"" : "no name") + ", got " +
                                  (name ? "\"" + *name + "\"" : "no name"));
    }
  }
  return 0;
}

// The checksum-list look-up against its rules written out plainly: lines
// split at line feeds (a carriage return before a line feed removed); each
// line split at its first Unicode white-space character, a line without one
// skipped; the rest trimmed of white space and stripped of leading "*"; the
// first line whose rest equals the asset name gives the part before the
// split.
//
// Input: the asset name, a NUL, the checksum text. Both are UTF-8, as the
// updater checks before looking anything up.
#include <string>

#include "fuzz_support.h"
#include "update/release.h"

namespace {

using namespace drovan::fuzz;

std::optional<std::string> reference_digest(std::string_view sums, std::string_view asset) {
  auto asset_cps = *decode_utf8(asset);
  for (std::string_view raw : split(sums, '\n')) {
    std::u32string line = *decode_utf8(raw);
    // The carriage return of "\r\n"; a line with no line feed after it
    // keeps its own (trimming below removes it from the name anyway).
    if (raw.data() + raw.size() < sums.data() + sums.size() && !line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = 0;
    while (at < line.size() && !is_unicode_space(line[at])) ++at;
    if (at == line.size()) continue;
    std::u32string rest = trim_unicode_space(std::u32string_view(line).substr(at + 1));
    std::size_t stars = 0;
    while (stars < rest.size() && rest[stars] == '*') ++stars;
    if (rest.substr(stars) == asset_cps) return encode_utf8(line.substr(0, at));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = as_text(data, size);
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view asset = input.substr(0, nul), sums = input.substr(nul + 1);
  // An asset name is never empty (an empty one would match a line that
  // ends in a lone carriage return, which the rules leave open).
  if (asset.empty() || !decode_utf8(asset) || !decode_utf8(sums)) return 0;

  auto expected = reference_digest(sums, asset);
  auto actual = drovan::update::expected_digest(sums, asset);
  check(expected == actual, "asset \"" + std::string(asset) + "\": expected " +
                                (expected ? "\"" + *expected + "\"" : "nothing") + ", got " +
                                (actual ? "\"" + *actual + "\"" : "nothing"));
  return 0;
}

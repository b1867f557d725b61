// Version parsing and ordering against the rules written out plainly: split
// at every ".", each piece an unsigned 64-bit decimal number with one
// optional leading "+", anything else (empty, another character, overflow)
// 0; sequences compared piece by piece, a prefix being the smaller; leading
// letters "v" of the feed's version ignored.
//
// Input: the feed's version, a NUL, the running version.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/release.h"

namespace {

using namespace drovan::fuzz;

std::uint64_t piece_value(std::string_view piece) {
  if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

std::vector<std::uint64_t> reference_parse(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (std::string_view piece : split(text, '.')) out.push_back(piece_value(piece));
  return out;
}

bool reference_newer(std::string_view feed, std::string_view running) {
  while (!feed.empty() && feed[0] == 'v') feed.remove_prefix(1);
  auto a = reference_parse(feed), b = reference_parse(running);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return a.size() > b.size();
}

std::string shown(const std::vector<std::uint64_t>& v) {
  std::string s;
  for (auto n : v) s += (s.empty() ? "" : ".") + std::to_string(n);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = as_text(data, size);
  std::size_t nul = input.find('\0');
  std::string_view feed = input.substr(0, nul);
  std::string_view running = nul == std::string_view::npos ? std::string_view("0.1.2") : input.substr(nul + 1);

  for (std::string_view text : {feed, running}) {
    auto expected = reference_parse(text);
    auto actual = drovan::update::parse_version(text);
    check(expected == actual, "version \"" + std::string(text) + "\": expected " + shown(expected) + ", got " +
                                  shown(actual));
  }
  bool newer = drovan::update::is_newer(feed, running);
  check(newer == reference_newer(feed, running),
        "\"" + std::string(feed) + "\" newer than \"" + std::string(running) + "\": expected " +
            (newer ? "no" : "yes"));
  return 0;
}

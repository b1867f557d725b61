// The two shapes that ignore files mostly hold (a plain name, a "*.ext"
// suffix) are found by table look-ups, one per path component. Every other
// glob becomes a regular expression, in one of two groups:
//
// - A glob with a literal text of at least four characters that every path
//   it matches contains (the "section-2/old" of section-2/old/**) is run
//   only on paths that hold that text. The texts are found by their last
//   four bytes: one pass over the path tests each four-byte window against
//   a bit table, and only a window that may end a text is looked up. Such a
//   glob's own expression is compiled the first time a path passes.
// - The other globs are compiled into one RE2::Set, which runs a single
//   automaton over a path for all of them together.
//
// Most paths hold none of the texts, and then cost one pass of table tests
// instead of an automaton over hundreds of expressions; an ignore file's
// globs also cost next to nothing to prepare.
#include "packer/glob_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "common/error.h"
#include "packer/glob.h"

namespace drovan::packer {
namespace {

constexpr std::size_t kWindow = 4;

RE2::Options regex_options() {
  RE2::Options o;
  o.set_dot_nl(true);
  o.set_log_errors(false);
  // Well above RE2's default, so that ignore files with thousands of
  // patterns still compile.
  o.set_max_mem(int64_t{256} << 20);
  return o;
}

std::uint32_t window_at(std::string_view s, std::size_t end) {
  std::uint32_t w;
  std::memcpy(&w, s.data() + end - kWindow, kWindow);
  return w;
}

std::size_t bucket(std::uint32_t window) { return (window * 0x9E3779B1u) >> 16; }

[[noreturn]] void too_complex() { throw Error("the ignore patterns are too many or too complex to match together"); }

}  // namespace

struct GlobSet::Regexes {
  Regexes() : set(regex_options(), RE2::ANCHOR_BOTH), parsed(regex_options(), RE2::ANCHOR_BOTH) {}

  // Globs of the set (compiled once all are added), and the count.
  RE2::Set set;
  int count = 0;
  bool compiled = false;

  // Globs run only on paths holding their text.
  struct Filtered {
    std::string text;
    std::string regex;
    std::unique_ptr<RE2> re;  // compiled on first need
  };
  std::vector<Filtered> filtered;
  RE2::Set parsed;  // only parses them as they are added, so that a bad one is refused then
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_window;  // last four bytes of the text
  std::bitset<65536> windows;

  bool full_match(std::size_t i, std::string_view path) {
    Filtered& f = filtered[i];
    if (!f.re) {
      f.re = std::make_unique<RE2>(f.regex, regex_options());
      if (!f.re->ok()) too_complex();
    }
    return RE2::FullMatch(path, *f.re);
  }
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

void GlobSet::add(std::string_view glob) {
  std::string regex = glob_to_regex(glob);
  if (!regexes_) regexes_ = std::make_unique<Regexes>();
  Regexes& r = *regexes_;
  std::string text = required_text(glob);
  if (text.size() >= kWindow) {
    std::string error;
    if (r.parsed.Add(regex, &error) < 0) throw Error("error compiling glob '" + std::string(glob) + "': " + error);
    std::uint32_t w = window_at(text, text.size());
    r.windows.set(bucket(w));
    r.by_window[w].push_back(r.filtered.size());
    r.filtered.push_back({std::move(text), std::move(regex), nullptr});
  } else {
    std::string error;
    if (r.set.Add(regex, &error) < 0) throw Error("error compiling glob '" + std::string(glob) + "': " + error);
    ++r.count;
    r.compiled = false;
  }
  empty_ = false;
}

namespace {

unsigned char byte_at(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

}  // namespace

void GlobSet::add_component_name(std::string_view name) {
  names_.emplace(name);
  name_filter_.add(byte_at(name, 0), name.size());
  empty_ = false;
}

void GlobSet::add_component_suffix(std::string_view suffix) {
  if (suffix.starts_with('.')) {
    dot_suffixes_.emplace(suffix);
    dot_filter_.add(byte_at(suffix, 1), suffix.size());
  } else {
    other_suffixes_.emplace(suffix);
    other_filter_.add(byte_at(suffix, 0), suffix.size());
    if (std::find(other_suffix_lengths_.begin(), other_suffix_lengths_.end(), suffix.size()) ==
        other_suffix_lengths_.end())
      other_suffix_lengths_.push_back(suffix.size());
  }
  empty_ = false;
}

void GlobSet::compile() {
  if (!regexes_ || regexes_->compiled || regexes_->count == 0) return;
  if (!regexes_->set.Compile()) too_complex();
  regexes_->compiled = true;
}

bool GlobSet::component_matches(std::string_view c) const {
  if (name_filter_.may_hold(byte_at(c, 0), c.size()) && names_.contains(c)) return true;
  if (!dot_suffixes_.empty()) {
    for (size_t dot = c.find('.'); dot != std::string_view::npos; dot = c.find('.', dot + 1)) {
      std::string_view tail = c.substr(dot);
      if (dot_filter_.may_hold(byte_at(tail, 1), tail.size()) && dot_suffixes_.contains(tail)) return true;
    }
  }
  for (size_t n : other_suffix_lengths_) {
    if (n > c.size()) continue;
    std::string_view tail = c.substr(c.size() - n);
    if (other_filter_.may_hold(byte_at(tail, 0), n) && other_suffixes_.contains(tail)) return true;
  }
  return false;
}

bool GlobSet::matches(std::string_view path) const {
  if (!names_.empty() || !dot_suffixes_.empty() || !other_suffixes_.empty()) {
    for (size_t start = 0;;) {
      size_t slash = path.find('/', start);
      if (component_matches(path.substr(start, slash - start))) return true;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  if (!regexes_) return false;
  Regexes& r = *regexes_;
  if (r.count > 0) {
    if (!r.compiled) throw std::logic_error("GlobSet: matches() before compile()");
    RE2::Set::ErrorInfo info;
    if (r.set.Match(path, nullptr, &info)) return true;
    if (info.kind != RE2::Set::kNoError)
      throw Error("the ignore patterns are too complex to match \"" + std::string(path) + "\"");
  }
  for (std::size_t end = kWindow; end <= path.size(); ++end) {
    std::uint32_t w = window_at(path, end);
    if (!r.windows.test(bucket(w))) continue;
    auto it = r.by_window.find(w);
    if (it == r.by_window.end()) continue;
    for (std::size_t i : it->second) {
      const std::string& text = r.filtered[i].text;
      if (text.size() <= end && path.substr(end - text.size(), text.size()) == text && r.full_match(i, path))
        return true;
    }
  }
  return false;
}

}  // namespace drovan::packer

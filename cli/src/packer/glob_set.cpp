// All globs that have no look-up shape are compiled into one RE2::Set, which
// runs a single automaton over the path for all of them together. The
// look-up shapes cover what ignore files mostly hold (plain names, and
// "*.ext" suffixes, each with the globs derived from it) and keep the
// automaton small.
#include "packer/glob_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

#include "base/error.h"
#include "packer/glob.h"

namespace drovan::packer {

struct GlobSet::Regexes {
  explicit Regexes(const RE2::Options& options) : set(options, RE2::ANCHOR_BOTH) {}
  RE2::Set set;
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

namespace {

bool has_slash(std::string_view s) { return s.find('/') != std::string_view::npos; }

// S of "*S": literal, without "/", and not starting with another star.
bool is_suffix_literal(std::string_view s) { return !s.empty() && is_literal_glob(s) && !has_slash(s); }

bool strip(std::string_view& s, std::string_view prefix, std::string_view suffix) {
  if (s.size() < prefix.size() + suffix.size() || !s.starts_with(prefix) || !s.ends_with(suffix)) return false;
  s = s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
  return true;
}

void add_length(std::vector<size_t>& lengths, size_t n) {
  if (std::find(lengths.begin(), lengths.end(), n) == lengths.end()) lengths.push_back(n);
}

bool ends_with_any(std::string_view text, const TextSet& set, const std::vector<size_t>& lengths) {
  for (size_t n : lengths) {
    if (n <= text.size() && set.contains(text.substr(text.size() - n))) return true;
  }
  return false;
}

// A memory budget well above RE2's default, so that ignore files with
// thousands of patterns still compile.
constexpr int64_t kRegexMemory = 64 << 20;

}  // namespace

bool GlobSet::add_fast(std::string_view glob) {
  std::string_view g = glob;
  if (is_literal_glob(g)) {
    tables_.exact.emplace(g);
    return true;
  }
  if (g = glob; strip(g, "", "/**") && !g.empty() && is_literal_glob(g)) {
    tables_.dir_prefix.emplace(g);
    return true;
  }
  if (g = glob; strip(g, "**/", "/**") && !g.empty() && is_literal_glob(g) && !has_slash(g)) {
    tables_.inner_component.emplace(g);
    return true;
  }
  if (g = glob; strip(g, "**/", "") && !g.empty() && is_literal_glob(g) && !has_slash(g)) {
    tables_.last_component.emplace(g);
    return true;
  }
  g = glob;
  strip(g, "**/", "");
  bool inner = strip(g, "", "/**");
  if (strip(g, "*", "") && is_suffix_literal(g)) {
    (inner ? tables_.inner_suffix : tables_.suffix).emplace(g);
    add_length(inner ? tables_.inner_suffix_lengths : tables_.suffix_lengths, g.size());
    return true;
  }
  return false;
}

GlobSet GlobSet::compile(const std::vector<std::string>& globs, FastPaths fast) {
  GlobSet set;
  RE2::Options options;
  options.set_dot_nl(true);
  options.set_log_errors(false);
  options.set_max_mem(kRegexMemory);
  auto regexes = std::make_unique<Regexes>(options);
  int added = 0;
  for (const auto& glob : globs) {
    // Translated even when a look-up serves, so that every glob is checked.
    std::string regex = glob_to_regex(glob);
    set.empty_ = false;
    if (fast == FastPaths::On && set.add_fast(glob)) {
      set.has_tables_ = true;
      continue;
    }
    std::string error;
    if (regexes->set.Add(regex, &error) < 0) throw Error("error compiling glob '" + glob + "': " + error);
    ++added;
  }
  if (added > 0) {
    if (!regexes->set.Compile()) throw Error("the ignore patterns are too many or too complex to match together");
    set.regexes_ = std::move(regexes);
  }
  return set;
}

bool GlobSet::fast_match(std::string_view path) const {
  const Tables& t = tables_;
  if (!t.exact.empty() && t.exact.contains(path)) return true;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) break;
    std::string_view component = path.substr(start, slash - start);
    if (!t.dir_prefix.empty() && t.dir_prefix.contains(path.substr(0, slash))) return true;
    if (!t.inner_component.empty() && t.inner_component.contains(component)) return true;
    if (ends_with_any(component, t.inner_suffix, t.inner_suffix_lengths)) return true;
    start = slash + 1;
  }
  if (!t.last_component.empty() && t.last_component.contains(path.substr(start))) return true;
  return ends_with_any(path, t.suffix, t.suffix_lengths);
}

bool GlobSet::matches(std::string_view path) const {
  if (has_tables_ && fast_match(path)) return true;
  if (!regexes_) return false;
  RE2::Set::ErrorInfo info;
  if (regexes_->set.Match(path, nullptr, &info)) return true;
  if (info.kind != RE2::Set::kNoError)
    throw Error("the ignore patterns are too complex to match \"" + std::string(path) + "\"");
  return false;
}

}  // namespace drovan::packer

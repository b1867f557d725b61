// Globs are compiled into one RE2::Set, which runs a single automaton over
// a path for all of them together. Compiling that automaton is what many
// patterns cost most, so the two shapes that ignore files mostly hold (a
// plain name, a "*.ext" suffix) stay out of it and are found by table
// look-ups, one per path component.
#include "packer/glob_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <stdexcept>

#include "common/error.h"
#include "packer/glob.h"

namespace drovan::packer {

struct GlobSet::Regexes {
  Regexes() : set(options(), RE2::ANCHOR_BOTH) {}
  static RE2::Options options() {
    RE2::Options o;
    o.set_dot_nl(true);
    o.set_log_errors(false);
    // Well above RE2's default, so that ignore files with thousands of
    // patterns still compile.
    o.set_max_mem(int64_t{256} << 20);
    return o;
  }
  RE2::Set set;
  int count = 0;
  bool compiled = false;
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

void GlobSet::add(std::string_view glob) {
  std::string regex = glob_to_regex(glob);
  if (!regexes_) regexes_ = std::make_unique<Regexes>();
  std::string error;
  if (regexes_->set.Add(regex, &error) < 0)
    throw Error("error compiling glob '" + std::string(glob) + "': " + error);
  ++regexes_->count;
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
  if (!regexes_ || regexes_->compiled) return;
  if (!regexes_->set.Compile()) throw Error("the ignore patterns are too many or too complex to match together");
  regexes_->compiled = true;
}

GlobSet GlobSet::of(const std::vector<std::string>& globs) {
  GlobSet set;
  for (const auto& g : globs) set.add(g);
  set.compile();
  return set;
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
  if (!regexes_ || regexes_->count == 0) return false;
  if (!regexes_->compiled) throw std::logic_error("GlobSet: matches() before compile()");
  RE2::Set::ErrorInfo info;
  if (regexes_->set.Match(path, nullptr, &info)) return true;
  if (info.kind != RE2::Set::kNoError)
    throw Error("the ignore patterns are too complex to match \"" + std::string(path) + "\"");
  return false;
}

}  // namespace drovan::packer

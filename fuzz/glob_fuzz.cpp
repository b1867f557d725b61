// The ignore matcher against a plain backtracking matcher of the same glob
// dialect, written here from the dialect's rules and nothing else:
//
//   *   any run of characters, "/" included;  ?   any one character
//   **  as a whole path component (a run of two or more stars with "/" or
//       the glob's edge on both sides): "**/" matches any number of leading
//       components, none included; anywhere else a run of stars is one *
//   [abc] [a-z] [!abc] [^abc]  one character of (or not of) a class; a "]"
//       right after the opening (and the negation) is a member; "-" before
//       "]" or at the end is a member
//   {a,b}  either alternative, no nesting, empty alternatives match nothing
//   anything else, the backslash included, stands for itself
//
// Matching compares code points of the whole path. A glob with groups is
// expanded into its plain alternatives first; each is matched by recursion
// with a memo of (glob position, path position), which keeps the search
// polynomial however many stars the glob holds.
//
// Input: a mode byte, then pieces separated by NUL. The first piece
// describes the set; every further piece is a path tested against it.
//   mode 0: the first piece's lines are globs, added one by one
//   mode 1: the first piece is the text of an ignore file
//   mode 2: lines "g<glob>", "n<name>" (a component equal to name) or
//           "s<suffix>" (a component ending in suffix)
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "fuzz_support.h"
#include "packer/glob_set.h"
#include "packer/ignore_file.h"

namespace {

using namespace drovan::fuzz;

struct Item {
  enum Kind { Literal, Star, One, Class, AnyDirs } kind = Literal;
  char32_t c = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};
using Seq = std::vector<Item>;

// A glob after parsing: its plain alternatives (none: it matches nothing),
// or the parser's complaint. `too_many` marks a glob whose expansion was
// not attempted.
struct Reference {
  std::vector<Seq> alternatives;
  std::optional<std::string> error;
  bool too_many = false;
};

constexpr std::size_t kMaxExpansion = 256;

Reference parse(std::u32string_view g) {
  // Each part: the alternatives it offers (one for a plain item).
  std::vector<std::vector<Seq>> parts;
  bool in_group = false;
  std::vector<Seq> group;
  Seq current;
  auto put = [&](Item item) {
    if (in_group) current.push_back(std::move(item));
    else parts.push_back({Seq{std::move(item)}});
  };
  Reference r;
  std::size_t i = 0, n = g.size();
  while (i < n) {
    char32_t c = g[i];
    if (c == '*') {
      std::size_t start = i;
      while (i < n && g[i] == '*') ++i;
      bool whole = i - start >= 2 && (start == 0 || g[start - 1] == '/') && (i == n || g[i] == '/');
      if (whole && i < n) {
        ++i;
        put(Item{Item::AnyDirs});
      } else {
        put(Item{Item::Star});
      }
    } else if (c == '?') {
      ++i;
      put(Item{Item::One});
    } else if (c == '[') {
      ++i;
      Item item{Item::Class};
      if (i < n && (g[i] == '!' || g[i] == '^')) item.negated = true, ++i;
      bool first = true;
      for (;;) {
        if (i >= n) {
          r.error = "unclosed character class; missing ']'";
          return r;
        }
        if (g[i] == ']' && !first) {
          ++i;
          break;
        }
        first = false;
        char32_t lo = g[i++];
        if (i + 1 < n && g[i] == '-' && g[i + 1] != ']') {
          char32_t hi = g[i + 1];
          i += 2;
          if (lo > hi) {
            r.error = "invalid range; '" + encode_utf8(std::u32string(1, lo)) + "' > '" +
                      encode_utf8(std::u32string(1, hi)) + "'";
            return r;
          }
          item.ranges.push_back({lo, hi});
        } else {
          item.ranges.push_back({lo, lo});
        }
      }
      put(std::move(item));
    } else if (c == '{') {
      if (in_group) {
        r.error = "nested alternate groups are not allowed";
        return r;
      }
      ++i;
      in_group = true;
      group.clear();
      current.clear();
    } else if (c == '}') {
      if (!in_group) {
        r.error = "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
        return r;
      }
      ++i;
      if (!current.empty()) group.push_back(current);
      current.clear();
      in_group = false;
      parts.push_back(group);
    } else if (c == ',' && in_group) {
      ++i;
      if (!current.empty()) group.push_back(current);
      current.clear();
    } else {
      ++i;
      put(Item{Item::Literal, c});
    }
  }
  if (in_group) {
    r.error = "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
    return r;
  }
  std::vector<Seq> expanded{Seq{}};
  for (const auto& options : parts) {
    if (expanded.size() * options.size() > kMaxExpansion) {
      r.too_many = true;
      return r;
    }
    std::vector<Seq> next;
    for (const Seq& head : expanded)
      for (const Seq& tail : options) {
        Seq s = head;
        s.insert(s.end(), tail.begin(), tail.end());
        next.push_back(std::move(s));
      }
    expanded = std::move(next);
  }
  r.alternatives = std::move(expanded);
  return r;
}

bool in_class(const Item& item, char32_t c) {
  bool hit = false;
  for (auto [lo, hi] : item.ranges) hit = hit || (c >= lo && c <= hi);
  return hit != item.negated;
}

class SeqMatcher {
 public:
  SeqMatcher(const Seq& seq, std::u32string_view path) : seq_(seq), path_(path) {}
  bool run() { return at(0, 0); }

 private:
  bool at(std::size_t k, std::size_t p) {
    auto key = std::make_pair(k, p);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    bool result = step(k, p);
    memo_[key] = result;
    return result;
  }

  bool step(std::size_t k, std::size_t p) {
    if (k == seq_.size()) return p == path_.size();
    const Item& item = seq_[k];
    switch (item.kind) {
      case Item::Literal: return p < path_.size() && path_[p] == item.c && at(k + 1, p + 1);
      case Item::One: return p < path_.size() && at(k + 1, p + 1);
      case Item::Class: return p < path_.size() && in_class(item, path_[p]) && at(k + 1, p + 1);
      case Item::Star:
        for (std::size_t q = p; q <= path_.size(); ++q)
          if (at(k + 1, q)) return true;
        return false;
      case Item::AnyDirs:
        if (at(k + 1, p)) return true;
        for (std::size_t q = p + 1; q <= path_.size(); ++q)
          if (path_[q - 1] == '/' && at(k + 1, q)) return true;
        return false;
    }
    return false;
  }

  const Seq& seq_;
  std::u32string_view path_;
  std::map<std::pair<std::size_t, std::size_t>, bool> memo_;
};

bool reference_matches(const Reference& r, std::u32string_view path) {
  for (const Seq& s : r.alternatives)
    if (SeqMatcher(s, path).run()) return true;
  return false;
}

std::vector<std::u32string> components(std::u32string_view path) {
  std::vector<std::u32string> out;
  std::u32string part;
  for (char32_t c : path) {
    if (c == '/') out.push_back(std::exchange(part, {}));
    else part += c;
  }
  out.push_back(part);
  return out;
}

// One member of the set as the reference sees it.
struct Rule {
  enum Kind { Glob, Name, Suffix } kind = Glob;
  std::u32string text;
  Reference glob;
};

bool rule_matches(const Rule& rule, std::u32string_view path) {
  switch (rule.kind) {
    case Rule::Glob: return reference_matches(rule.glob, path);
    case Rule::Name:
      for (const auto& c : components(path))
        if (c == rule.text) return true;
      return false;
    case Rule::Suffix:
      for (const auto& c : components(path))
        if (c.size() >= rule.text.size() && c.compare(c.size() - rule.text.size(), rule.text.size(), rule.text) == 0)
          return true;
      return false;
  }
  return false;
}

// The globs an ignore file's line stands for, as the ignore file's rules
// state them; nothing for a line that holds no pattern.
std::vector<std::u32string> ignore_line_globs(std::u32string line) {
  line = trim_unicode_space(line);
  if (line.empty() || line[0] == '#') return {};
  std::u32string_view p = line;
  while (p.starts_with(U"./")) p.remove_prefix(2);
  while (p.starts_with(U'/')) p.remove_prefix(1);
  while (p.ends_with(U'/')) p.remove_suffix(1);
  if (p.empty()) return {};
  std::u32string pattern(p);
  std::vector<std::u32string> globs{pattern, pattern + U"/**"};
  if (pattern.find(U'/') == std::u32string::npos) {
    globs.push_back(U"**/" + pattern);
    globs.push_back(U"**/" + pattern + U"/**");
  }
  return globs;
}

constexpr std::size_t kMaxRules = 16;
constexpr std::size_t kMaxGlobBytes = 64;
constexpr std::size_t kMaxPathBytes = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int mode = data[0] % 3;
  auto pieces = split(as_text(data + 1, size - 1), '\0');
  std::string_view description = pieces[0];
  auto described = decode_utf8(description);
  if (!described) return 0;

  std::vector<Rule> rules;
  std::optional<std::string> expected_error;
  drovan::packer::GlobSet set;
  std::optional<std::string> actual_error;

  auto add_glob_rule = [&](std::u32string text) {
    if (rules.size() >= kMaxRules || encode_utf8(text).size() > kMaxGlobBytes) return false;
    Rule rule{Rule::Glob, text, parse(text)};
    if (rule.glob.too_many) return false;
    if (rule.glob.error && !expected_error) expected_error = *rule.glob.error;
    rules.push_back(std::move(rule));
    return true;
  };

  if (mode == 1) {
    if (description.size() > kMaxRules * kMaxGlobBytes) return 0;
    // The file's lines, "\r\n" read as "\n"; a final line break adds no line.
    for (std::string_view raw : split(description, '\n')) {
      if (raw.ends_with('\r')) raw.remove_suffix(1);
      for (const auto& glob : ignore_line_globs(*decode_utf8(raw))) {
        if (expected_error) break;
        if (!add_glob_rule(glob)) return 0;
      }
    }
    try {
      set = drovan::packer::ignore_matcher_from_text(description);
    } catch (const drovan::Error& e) {
      actual_error = e.chain();
    }
  } else {
    for (std::string_view line : split(description, '\n')) {
      if (line.empty()) continue;
      Rule::Kind kind = Rule::Glob;
      if (mode == 2) {
        kind = line[0] == 'n' ? Rule::Name : line[0] == 's' ? Rule::Suffix : Rule::Glob;
        line.remove_prefix(1);
      }
      // Taking the tag off may split a character: the rest must still be
      // UTF-8, as every ignore file's text is.
      auto decoded = decode_utf8(line);
      if (!decoded) return 0;
      std::u32string text = *decoded;
      if (kind == Rule::Glob) {
        if (!add_glob_rule(text)) return 0;
        try {
          set.add(line);
        } catch (const drovan::Error& e) {
          actual_error = e.chain();
        }
        if (expected_error || actual_error) break;
      } else {
        // The look-ups take a plain, non-empty text without "/".
        if (text.empty() || text.find(U'/') != std::u32string::npos || rules.size() >= kMaxRules) return 0;
        rules.push_back(Rule{kind, text, {}});
        if (kind == Rule::Name) set.add_component_name(line);
        else set.add_component_suffix(line);
      }
    }
    if (!actual_error) set.compile();
  }

  check(expected_error.has_value() == actual_error.has_value(),
        "set \"" + std::string(description) + "\": reference " + (expected_error ? "refuses: " + *expected_error : "accepts") +
            ", matcher " + (actual_error ? "refuses: " + *actual_error : "accepts"));
  if (expected_error) {
    check(actual_error->find(*expected_error) != std::string::npos,
          "set \"" + std::string(description) + "\": expected the complaint \"" + *expected_error + "\", got \"" +
              *actual_error + "\"");
    return 0;
  }

  for (std::size_t k = 1; k < pieces.size(); ++k) {
    std::string_view path = pieces[k];
    if (path.empty() || path.size() > kMaxPathBytes) continue;
    auto cps = decode_utf8(path);
    if (!cps) continue;
    bool expected = false;
    for (const Rule& rule : rules) expected = expected || rule_matches(rule, *cps);
    bool actual = set.matches(path);
    check(expected == actual, "set \"" + std::string(description) + "\", path \"" + std::string(path) +
                                  "\": reference " + (expected ? "matches" : "does not match") + ", matcher " +
                                  (actual ? "matches" : "does not match"));
  }
  return 0;
}

#pragma once
// Many globs tested against one path at once: the ignore matcher.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace drovan::packer {

class GlobSet {
 public:
  // An empty set, which matches nothing.
  GlobSet();
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  // Adds a glob. Throws the parser's error when it is not valid.
  void add(std::string_view glob);
  // Two shapes that ignore files mostly hold, matched by table look-ups:
  // a path with a component equal to `name` (the globs name, name/**,
  // **/name and **/name/** together), and a path with a component ending in
  // `suffix` (*suffix, *suffix/**, **/*suffix and **/*suffix/**). Neither
  // text may hold "/".
  void add_component_name(std::string_view name);
  void add_component_suffix(std::string_view suffix);
  // Makes the set ready for matching. Throws when the globs together are
  // beyond what the matcher can hold.
  void compile();

  bool empty() const { return empty_; }
  // True when anything added matches the whole of `path`. Not for two
  // threads at once: a glob's expression is compiled on first need.
  bool matches(std::string_view path) const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  // A quick "certainly not" before hashing: one bit per (byte, length) of
  // the texts in a table, so most components cost no look-up at all.
  class Filter {
   public:
    void add(unsigned char byte, size_t length) { bits_[byte] |= bit(length); }
    bool may_hold(unsigned char byte, size_t length) const { return (bits_[byte] & bit(length)) != 0; }

   private:
    static std::uint64_t bit(size_t length) { return std::uint64_t{1} << (length < 63 ? length : 63); }
    std::uint64_t bits_[256] = {};
  };

  bool component_matches(std::string_view component) const;

  bool empty_ = true;
  TextSet names_;  // filtered by first byte
  Filter name_filter_, dot_filter_, other_filter_;
  TextSet dot_suffixes_;    // suffixes that begin with ".", filtered by the byte after it
  TextSet other_suffixes_;  // the rest, found by their lengths, filtered by first byte
  std::vector<size_t> other_suffix_lengths_;
  struct Regexes;
  std::unique_ptr<Regexes> regexes_;
};

}  // namespace drovan::packer

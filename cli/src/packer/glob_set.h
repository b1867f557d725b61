#pragma once
// Many globs tested against one path at once: the ignore matcher.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace re2 {
class RE2;
}

namespace drovan::packer {

// Hash and equality that let a set of strings be searched with a view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

class GlobSet {
 public:
  enum class FastPaths { On, Off };

  // An empty set, which matches nothing.
  GlobSet();
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  // Compiles the globs into one matcher. Throws the parser's error for the
  // first glob that is not valid, and an error when the globs together are
  // beyond what the matcher can hold. With fast paths on, globs of a few
  // common shapes (a plain name, "*.ext") are matched by table look-ups
  // instead of the regular-expression matcher.
  static GlobSet compile(const std::vector<std::string>& globs, FastPaths fast = FastPaths::On);

  bool empty() const { return empty_; }
  // True when any glob matches the whole of `path`.
  bool matches(std::string_view path) const;

 private:
  // Globs in look-up shapes, by shape; L and S are literal, without "/"
  // where a component is meant.
  struct Tables {
    TextSet exact;           // L
    TextSet dir_prefix;      // L/**
    TextSet last_component;  // **/L
    TextSet inner_component; // **/L/**
    TextSet suffix;          // *S and **/*S
    TextSet inner_suffix;    // *S/** and **/*S/**
    std::vector<size_t> suffix_lengths, inner_suffix_lengths;
  };
  bool add_fast(std::string_view glob);
  bool fast_match(std::string_view path) const;

  bool empty_ = true;
  Tables tables_;
  bool has_tables_ = false;
  struct Regexes;
  std::unique_ptr<Regexes> regexes_;
};

}  // namespace drovan::packer

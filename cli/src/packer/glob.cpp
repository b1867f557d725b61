// Translation of a glob to a regular expression, in one pass from left to
// right: literal runs are quoted, wildcards and classes become their regular
// equivalents, and an alternative group becomes a non-capturing group with
// its empty alternatives dropped (so that an empty alternative matches
// nothing). The first problem met is the one reported.
#include "packer/glob.h"

#include <re2/re2.h>

#include <cstdio>
#include <vector>

#include "common/error.h"

namespace drovan::packer {
namespace {

// Decodes the UTF-8 character at s[i] and advances i; a byte that does not
// start a valid sequence stands for itself.
char32_t next_char(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  char32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  i += len;
  return cp;
}

std::string hex_escape(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  return buf;
}

// The characters with a special meaning somewhere in a glob ("," only
// within braces); every other character stands for itself.
constexpr std::string_view kSpecial = "*?[{},";

// A regular expression that matches no string at all.
constexpr std::string_view kNothing = "[^\\x00-\\x{10FFFF}]";

class Translator {
 public:
  explicit Translator(std::string_view glob) : glob_(glob) {}

  std::string run() {
    required_.clear();
    while (i_ < glob_.size()) {
      char c = glob_[i_];
      switch (c) {
        case '*': star(); break;
        case '?': ++i_, emit("."); break;
        case '[': cls(); break;
        case '{': open_group(); break;
        case '}': close_group(); break;
        case ',':
          if (in_group_) {
            ++i_;
            end_alternative();
          } else {
            literal();
          }
          break;
        default: literal();
      }
    }
    if (in_group_) fail("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
    end_run();
    return std::move(out_);
  }

  // The longest literal run outside groups seen by run().
  const std::string& required() const { return required_; }

 private:
  [[noreturn]] void fail(const std::string& reason) {
    throw Error("error parsing glob '" + std::string(glob_) + "': " + reason);
  }

  void emit(std::string_view regex) {
    // Whatever is not a literal ends the run of literal text.
    end_run();
    (in_group_ ? current_ : out_) += regex;
  }

  void literal() {
    size_t start = i_;
    while (i_ < glob_.size() && kSpecial.find(glob_[i_]) == std::string_view::npos) ++i_;
    if (i_ == start) ++i_;  // a lone "," outside a group
    std::string_view text = glob_.substr(start, i_ - start);
    if (in_group_) {
      current_ += RE2::QuoteMeta(text);
    } else {
      out_ += RE2::QuoteMeta(text);
      run_ += text;
    }
  }

  void end_run() {
    if (run_.size() > required_.size()) required_ = run_;
    run_.clear();
  }

  bool component_start(size_t pos) const { return pos == 0 || glob_[pos - 1] == '/'; }

  void star() {
    size_t start = i_;
    while (i_ < glob_.size() && glob_[i_] == '*') ++i_;
    bool whole_component =
        i_ - start >= 2 && component_start(start) && (i_ == glob_.size() || glob_[i_] == '/');
    if (whole_component && i_ < glob_.size()) {
      // "**/" at the start or in the middle: any number of leading
      // components, none included.
      ++i_;
      emit("(?:.*/)?");
    } else {
      // A trailing "/**" becomes "/.*": everything below x, but not x
      // itself. A whole-glob "**", and stars that are not a whole
      // component, match any run.
      emit(".*");
    }
  }

  void cls() {
    ++i_;
    bool negated = false;
    if (i_ < glob_.size() && (glob_[i_] == '!' || glob_[i_] == '^')) {
      negated = true;
      ++i_;
    }
    std::string items;
    bool first = true;
    for (;;) {
      if (i_ >= glob_.size()) fail("unclosed character class; missing ']'");
      if (glob_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      size_t lo_at = i_;
      char32_t lo = next_char(glob_, i_);
      std::string_view lo_text = glob_.substr(lo_at, i_ - lo_at);
      if (i_ + 1 < glob_.size() && glob_[i_] == '-' && glob_[i_ + 1] != ']') {
        size_t hi_at = ++i_;
        char32_t hi = next_char(glob_, i_);
        std::string_view hi_text = glob_.substr(hi_at, i_ - hi_at);
        if (lo > hi) fail("invalid range; '" + std::string(lo_text) + "' > '" + std::string(hi_text) + "'");
        items += hex_escape(lo) + "-" + hex_escape(hi);
      } else {
        items += hex_escape(lo);
      }
    }
    emit((negated ? "[^" : "[") + items + "]");
  }

  void open_group() {
    if (in_group_) fail("nested alternate groups are not allowed");
    end_run();
    ++i_;
    in_group_ = true;
    alternatives_.clear();
    current_.clear();
  }

  void end_alternative() {
    if (!current_.empty()) alternatives_.push_back(std::move(current_));
    current_.clear();
  }

  void close_group() {
    if (!in_group_) fail("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
    ++i_;
    end_alternative();
    in_group_ = false;
    end_run();
    if (alternatives_.empty()) {
      out_ += kNothing;
      return;
    }
    out_ += "(?:";
    for (size_t k = 0; k < alternatives_.size(); ++k) {
      if (k > 0) out_ += '|';
      out_ += alternatives_[k];
    }
    out_ += ')';
  }

  std::string_view glob_;
  size_t i_ = 0;
  std::string out_;
  bool in_group_ = false;
  std::vector<std::string> alternatives_;
  std::string current_;
  std::string run_, required_;
};

}  // namespace

std::string glob_to_regex(std::string_view glob) { return Translator(glob).run(); }

std::string required_text(std::string_view glob) {
  Translator t(glob);
  t.run();
  return t.required();
}

bool is_literal_glob(std::string_view glob) { return glob.find_first_of(kSpecial) == std::string_view::npos; }

}  // namespace drovan::packer

#include "update/release.h"

#include <gtest/gtest.h>

namespace drovan::update {
namespace {

TEST(Release, VersionOrder) {
  struct Case {
    const char* feed;
    bool newer;
  } cases[] = {
      {"0.1.2", false}, {"v0.1.2", false}, {"vv0.1.2", false}, {"0.1.10", true}, {"0.1.3", true},
      {"0.1.1", false}, {"0.0.9", false},  {"0.1.2.0", true},  {"0.2", true},    {"1", true},
      {"0.1.x", false},  // a piece with a letter reads as 0
      {"0.1.+3", true},  {"0.1.99999999999999999999", false},  // overflow reads as 0
      {"", false},       {"0..3", false},
      // The ends of a 64-bit piece, and what a piece may start with.
      {"0.1.18446744073709551615", true}, {"0.1.18446744073709551616", false},
      {"0.1.02", false}, {"0.1.++3", false}, {"0.1.-3", false}, {"0.1.3 ", false},
      {"V1.0", false},  // only a lower-case v is stripped
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.feed, "0.1.2"), c.newer) << c.feed;
  EXPECT_EQ(parse_version("1.+2.a.."), (std::vector<std::uint64_t>{1, 2, 0, 0, 0}));
}

TEST(Release, DigestLookupInSha256Sums) {
  const std::string asset = "drovan-linux-x86_64";
  struct Case {
    std::string sums;
    std::optional<std::string> digest;
  } cases[] = {
      {"abc  drovan-linux-x86_64\n", "abc"},
      {"ABC *drovan-linux-x86_64\r\n", "ABC"},
      {"111  drovan-windows-x86_64.exe\nabc\tdrovan-linux-x86_64   \n", "abc"},
      {"abc  drovan-linux-x86_64.sig\n", std::nullopt},
      {"abcdrovan-linux-x86_64\n", std::nullopt},  // no white space: skipped
      {"", std::nullopt},
      {"first  drovan-linux-x86_64\nsecond  drovan-linux-x86_64", "first"},
      {"abc\u3000drovan-linux-x86_64", "abc"},  // any Unicode white space splits
      {"abc  **drovan-linux-x86_64\n", "abc"},   // every leading "*" goes
      {"abc  drovan-linux-x86_64\r\r\n", "abc"},  // a second carriage return is trimmed as white space
      {"abc  drovan-linux-x86_6\n", std::nullopt},
      {"abc  drovan-linux-x86_64\n\n", "abc"},
      {"  drovan-linux-x86_64\n", ""},  // the split is at the first white space
  };
  for (const auto& c : cases) EXPECT_EQ(expected_digest(c.sums, asset), c.digest) << c.sums;
}

TEST(Release, Sha256Hex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace drovan::update

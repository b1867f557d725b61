#include <gtest/gtest.h>

#include "main/project_name.h"

namespace drovan {
namespace {

TEST(ProjectName, KeepsLowerCaseLettersAndDigitsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Site", "my-site"},
      {"Blog 2.0", "blog-2-0"},
      {"--Blog--", "blog"},
      {"a  b", "a--b"},
      {"Übung", "bung"},
      {"___", ""},
      {"My_Site", "my-site"},
      {"caf\xc3\xa9s", "caf-s"},              // one "-" per character, however long its encoding
      {"\xe2\x84\xaa" "elvin", "kelvin"},     // KELVIN SIGN lower-cases to an ASCII k
      {"\xc4\xb0stanbul", "i-stanbul"},        // full mapping: i + COMBINING DOT ABOVE
      {"a\xff\xfe" "b", "a--b"},               // invalid bytes: one "-" per replaced sequence
      {"", ""},
      // The ends of the kept ranges, and their neighbours.
      {"a`z{0/9:x", "a-z-0-9-x"},
      {"x@AZ[x", "x-az-x"},
      {"a\x7f" "b", "a-b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_project_name(in), out) << in;
}

}  // namespace
}  // namespace drovan

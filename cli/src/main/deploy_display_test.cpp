#include <gtest/gtest.h>

#include "main/deploy_display.h"

namespace drovan {
namespace {

TEST(DeployDisplay, DirectoryRelativeToTheCurrentOneWhenBelowIt) {
  EXPECT_EQ(shown_directory("/home/u/site", "/home/u/site"), ".");
  EXPECT_EQ(shown_directory("/home/u/site/dist", "/home/u/site"), "dist");
  EXPECT_EQ(shown_directory("/home/u/site-2", "/home/u/site"), "/home/u/site-2");
  EXPECT_EQ(shown_directory("/srv/www", "/home/u"), "/srv/www");
  EXPECT_EQ(shown_directory("/srv/www", "/"), "srv/www");
  EXPECT_EQ(shown_directory("/srv/www", std::nullopt), "/srv/www");
}

TEST(DeployDisplay, MebibytesWithOneDecimalTiesToEven) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0"},       {50, "0.0"},         {262144, "0.2"},  {786432, "0.8"},
      {716800, "0.7"},  {1048576, "1.0"},    {99614720, "95.0"},
      // Either side of a rounding edge and of a tie.
      {52428, "0.0"},   {52429, "0.1"},      {262143, "0.2"},  {262145, "0.3"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_mebibytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace drovan

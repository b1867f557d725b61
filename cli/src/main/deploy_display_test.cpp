#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "main/deploy_display.h"

namespace drovan {
namespace {

struct ShownCase {
  std::filesystem::path canonical;
  std::optional<std::filesystem::path> cwd;
  std::string shown;
};

TEST(DeployDisplay, DirectoryRelativeToTheCurrentOneWhenBelowIt) {
  const ShownCase cases[] = {
      {"/home/u/site", "/home/u/site", "."},
      {"/home/u/site/dist", "/home/u/site", "dist"},
      {"/home/u/site/dist/a", "/home/u/site/", "dist/a"},
      {"/home/u/site-2", "/home/u/site", "/home/u/site-2"},
      {"/home/u", "/home/u/site", "/home/u"},
      {"/srv/www", "/home/u", "/srv/www"},
      {"/srv/www", "/", "srv/www"},
      {"/srv/www", std::nullopt, "/srv/www"},
      {"/srv/www", "", "/srv/www"},
  };
  // Compared in the generic form: these hold on every system.
  for (const auto& c : cases)
    EXPECT_EQ(shown_directory(c.canonical, c.cwd).generic_string(), c.shown)
        << c.canonical.string() << " in " << (c.cwd ? c.cwd->string() : "(unknown)");
}

#ifdef _WIN32
// What the system reports uses backslashes and drive letters; what is shown
// keeps them.
TEST(DeployDisplay, WindowsDirectoriesAreComparedNameByName) {
  const ShownCase cases[] = {
      {"C:\\Users\\u\\site", "C:\\Users\\u\\site", "."},
      {"C:\\Users\\u\\site\\dist\\a", "C:\\Users\\u\\site", "dist\\a"},
      {"C:\\Users\\u\\site\\dist", "C:\\Users\\u\\site\\", "dist"},
      {"C:\\Users\\u\\site\\dist", "C:/Users/u/site", "dist"},
      {"C:\\Users\\u\\site-2", "C:\\Users\\u\\site", "C:\\Users\\u\\site-2"},
      {"D:\\Users\\u\\site", "C:\\Users\\u", "D:\\Users\\u\\site"},
      {"C:\\srv\\www", "C:\\", "srv\\www"},
      {"\\\\host\\share\\site", "\\\\host\\share", "site"},
      // Names compare without regard to case, as the file system does.
      {"c:\\Users\\u\\Site\\dist", "C:\\users\\U\\site", "dist"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_directory(c.canonical, c.cwd).string(), c.shown) << c.canonical.string() << " in " << c.cwd->string();
}
#endif

TEST(DeployDisplay, MebibytesWithOneDecimalTiesToEven) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.0"},       {50, "0.0"},         {262144, "0.2"},  {786432, "0.8"},
      {716800, "0.7"},  {1048576, "1.0"},    {99614720, "95.0"},
      // Either side of a rounding edge and of a tie.
      {52428, "0.0"},   {52429, "0.1"},      {262143, "0.2"},  {262145, "0.3"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_mebibytes(bytes), text) << bytes;
}

TEST(DeployDisplay, LiveLinesOfPackingAndUploading) {
  EXPECT_EQ(packing_status(12, 3000), "  packing… 12/3000 files");
  using std::chrono::milliseconds;
  constexpr std::uint64_t MiB = 1048576;
  struct Case {
    std::uint64_t sent, total;
    milliseconds elapsed;
    const char* line;
  } cases[] = {
      {0, 0, milliseconds(0), "  uploading…"},  // size not known yet
      {0, 61442458, milliseconds(200), "  uploading… 0.0 of 58.6 MB"},
      {MiB, 61442458, milliseconds(400), "  uploading… 1.0 of 58.6 MB"},  // too early for a rate
      {4 * MiB, 61442458, milliseconds(1000), "  uploading… 4.0 of 58.6 MB · 4.0 MB/s · 14 s left"},
      {MiB / 2, 10 * MiB, milliseconds(1000), "  uploading… 0.5 of 10.0 MB · 512 kB/s · 19 s left"},
      {60 * MiB, 61 * MiB, milliseconds(6000), "  uploading… 60.0 of 61.0 MB · 10.0 MB/s · 1 s left"},
      {MiB, 100 * MiB, milliseconds(10000), "  uploading… 1.0 of 100.0 MB · 102 kB/s · 16 min 30 s left"},
      {MiB, 100 * MiB, milliseconds(100000), "  uploading… 1.0 of 100.0 MB · 10 kB/s · 2 h 45 min left"},
      {61442458, 61442458, milliseconds(15000), "  uploading… 58.6 MB sent · waiting for the service"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_status(c.sent, c.total, c.elapsed), c.line) << c.sent;
}

}  // namespace
}  // namespace drovan

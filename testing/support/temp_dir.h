#pragma once
// A fresh temporary directory per test, removed afterwards.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace drovan::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const;
  // Writes `content` at the relative path, creating parent directories.
  // Names are taken as they are, also on Windows: "page." is not "page".
  std::filesystem::path write(std::string_view rel, std::string_view content) const;
  std::string read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view content);
// Creates the directory and its missing parents.
void make_directories(const std::filesystem::path& p);
// Makes `link` a symbolic link to `target` (a directory's when `directory`,
// which Windows tells apart). False when the system made none: Windows
// without the right to make links, or wine 8, which reports success and
// makes nothing.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool directory = false);
// The names in a directory (without "." and ".."), sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// A path from a test's text, which is UTF-8 ("café.html"). On POSIX systems
// a path is its bytes, so text that is not UTF-8 names such a file; on
// Windows the text is decoded into the UTF-16 of the system's names.
std::filesystem::path path_of(std::string_view text);
// The other way: a path as UTF-8 text, as the program shows it.
std::string text_of(const std::filesystem::path& path);

}  // namespace drovan::testing

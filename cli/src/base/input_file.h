#pragma once
// A regular file opened for reading in pieces, closed when dropped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

#include "base/error.h"

namespace drovan::fs {

class InputFile {
 public:
  // Fails with the system's error; something other than a regular file
  // (a directory, a pipe, a device) is refused rather than read, so that a
  // pipe cannot block the reader.
  static std::expected<InputFile, Error> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Fills `buf` as far as the file allows; returns the number of bytes read,
  // 0 at the end. Throws the system's error.
  std::size_t read(std::span<char> buf);

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace drovan::fs

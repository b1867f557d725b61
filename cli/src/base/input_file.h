#pragma once
// A regular file opened for reading in pieces, closed when dropped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "common/error.h"
#include "common/fd.h"

namespace drovan::fs {

class InputFile {
 public:
  // Fails with the system's error; something other than a regular file
  // (a directory, a pipe, a device) is refused rather than read, so that a
  // pipe cannot block the reader.
  static std::expected<InputFile, Error> open(const std::filesystem::path& path);

  // Fills `buf` as far as the file allows; returns the number of bytes read,
  // 0 at the end. Throws the system's error.
  std::size_t read(std::span<char> buf);

 private:
  explicit InputFile(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace drovan::fs

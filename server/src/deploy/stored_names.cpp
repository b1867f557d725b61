#include "deploy/stored_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "base/files.h"

namespace drovan::server {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

bool read_at(int fd, std::uint64_t offset, std::size_t n, std::string& out) {
  out.assign(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> read_stored_names(const std::filesystem::path& zip_file) {
  Fd fd(::open(zip_file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kEndSize) return std::nullopt;

  // The end record is the last one whose comment reaches the end exactly.
  std::uint64_t tail_at = size > kEndSize + kMaxComment ? size - kEndSize - kMaxComment : 0;
  std::string tail;
  if (!read_at(fd.get(), tail_at, static_cast<std::size_t>(size - tail_at), tail)) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (le(tail, i, 4) == kEndSignature && i + kEndSize + le(tail, i + 20, 2) == tail.size()) {
      end = i;
      break;
    }
  }
  if (!end) return std::nullopt;
  std::uint64_t count = le(tail, *end + 10, 2);
  std::uint64_t dir_size = le(tail, *end + 12, 4);
  std::uint64_t dir_at = le(tail, *end + 16, 4);

  std::uint64_t end_at = tail_at + *end;
  std::string locator;
  if (end_at >= kZip64LocatorSize && read_at(fd.get(), end_at - kZip64LocatorSize, kZip64LocatorSize, locator) &&
      le(locator, 0, 4) == kZip64LocatorSignature) {
    std::uint64_t record_at = le(locator, 8, 8);
    std::string record;
    if (record_at > size - kZip64EndSize || !read_at(fd.get(), record_at, kZip64EndSize, record) ||
        le(record, 0, 4) != kZip64EndSignature)
      return std::nullopt;
    count = le(record, 32, 8);
    dir_size = le(record, 40, 8);
    dir_at = le(record, 48, 8);
  }
  // Each header takes at least kCentralSize bytes, which bounds the count
  // by the directory's size, and the directory by the file's.
  if (dir_at > size || dir_size > size - dir_at || count > dir_size / kCentralSize) return std::nullopt;

  std::string dir;
  if (!read_at(fd.get(), dir_at, static_cast<std::size_t>(dir_size), dir)) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (dir.size() - at < kCentralSize || le(dir, at, 4) != kCentralSignature) return std::nullopt;
    std::size_t name_len = le(dir, at + 28, 2);
    std::size_t rest = name_len + le(dir, at + 30, 2) + le(dir, at + 32, 2);
    if (dir.size() - at - kCentralSize < rest) return std::nullopt;
    names.push_back(dir.substr(at + kCentralSize, name_len));
    at += kCentralSize + rest;
  }
  return names;
}

}  // namespace drovan::server

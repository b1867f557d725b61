#pragma once
// A growable byte buffer for large in-memory outputs such as the deploy
// archive. It grows with realloc rather than through std::string or
// std::vector: for large blocks the C library moves pages instead of copying
// them, so growing a buffer of N bytes never needs 2N bytes of memory at
// once, and untouched spare capacity costs no resident memory.
#include <cstddef>
#include <span>
#include <string_view>

namespace drovan {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  void append(std::string_view bytes);
  // Writable space after the end, at least `min` bytes; bytes written there
  // count once passed to commit().
  std::span<char> spare(std::size_t min);
  void commit(std::size_t n) { size_ += n; }
  // Replaces bytes already written, e.g. a header completed after its data.
  void overwrite(std::size_t offset, std::string_view bytes);
  void clear() { size_ = 0; }

 private:
  void reserve(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace drovan

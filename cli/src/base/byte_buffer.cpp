#include "base/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace drovan {

namespace {
constexpr std::size_t kMinCapacity = 4096;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

std::span<char> ByteBuffer::spare(std::size_t min) {
  if (capacity_ - size_ < min) {
    // Growing by half keeps the number of moves logarithmic without
    // reserving much more than is used.
    reserve(std::max({size_ + min, capacity_ + capacity_ / 2, kMinCapacity}));
  }
  return {data_ + size_, capacity_ - size_};
}

void ByteBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(spare(bytes.size()).data(), bytes.data(), bytes.size());
  size_ += bytes.size();
}

void ByteBuffer::overwrite(std::size_t offset, std::string_view bytes) {
  if (offset > size_ || bytes.size() > size_ - offset) throw std::out_of_range("ByteBuffer::overwrite");
  if (!bytes.empty()) std::memcpy(data_ + offset, bytes.data(), bytes.size());
}

}  // namespace drovan

#pragma once
// Raw Deflate (no zlib or gzip wrapper) at level 6, with the CRC-32 and the
// sizes a zip entry records. Two compressors give conforming streams of the
// same level: one that takes a file in pieces (zlib), for files of any
// size, and a faster one that needs the whole input in one buffer
// (libdeflate).
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_buffer.h"

namespace drovan::packer {

struct DeflatedSums {
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;             // bytes taken in
  std::uint64_t compressed_size = 0;  // bytes of Deflate stream given out
};

// A streaming compressor, reusable for one stream after another. Its output
// is appended to any buffer: straight into an archive, or into a buffer of
// its own when entries are compressed apart from writing them.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Feeds `input`, appending whatever compressed bytes are ready to `out`.
  void update(std::string_view input, ByteBuffer& out);
  // Ends the stream, appends the rest to `out`, returns the stream's sums
  // and makes the compressor ready for the next stream.
  DeflatedSums finish(ByteBuffer& out);

 private:
  void run(std::string_view input, int flush, ByteBuffer& out);

  struct State;
  std::unique_ptr<State> state_;
  DeflatedSums sums_;
};

// A compressor for inputs held whole in memory, reusable; one per thread.
class WholeDeflater {
 public:
  WholeDeflater();
  ~WholeDeflater();
  WholeDeflater(const WholeDeflater&) = delete;
  WholeDeflater& operator=(const WholeDeflater&) = delete;

  // Appends the whole stream of `input` to `out` and returns its sums.
  DeflatedSums compress(std::string_view input, ByteBuffer& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace drovan::packer

#include "packer/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "common/error.h"

namespace drovan::packer {

struct Deflater::State {
  z_stream z{};
};

namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;  // negative: no zlib header or trailer
constexpr int kMemLevel = 8;
// Room given to the compressor per call; more is taken when it asks.
constexpr std::size_t kOutputStep = 64 << 10;

[[noreturn]] void zlib_failure(const z_stream& z, int code) {
  if (code == Z_MEM_ERROR) throw std::bad_alloc();
  throw Error(std::string("compression failed: ") + (z.msg != nullptr ? z.msg : zError(code)));
}

}  // namespace

Deflater::Deflater() : state_(std::make_unique<State>()) {
  int code = deflateInit2(&state_->z, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) zlib_failure(state_->z, code);
  sums_.crc32 = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

Deflater::~Deflater() { deflateEnd(&state_->z); }

void Deflater::run(std::string_view input, int flush, ByteBuffer& out) {
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  for (;;) {
    auto room = out.spare(kOutputStep);
    z.next_out = reinterpret_cast<Bytef*>(room.data());
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(room.size(), UINT_MAX));
    uInt offered = z.avail_out;
    int code = deflate(&z, flush);
    std::size_t produced = offered - z.avail_out;
    out.commit(produced);
    sums_.compressed_size += produced;
    if (code == Z_STREAM_END) return;
    if (code != Z_OK && code != Z_BUF_ERROR) zlib_failure(z, code);
    // With input left or the output room used up, there is more to do.
    if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return;
  }
}

void Deflater::update(std::string_view input, ByteBuffer& out) {
  while (!input.empty()) {
    std::string_view piece = input.substr(0, UINT_MAX);
    sums_.crc32 = static_cast<std::uint32_t>(
        crc32_z(sums_.crc32, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    sums_.size += piece.size();
    run(piece, Z_NO_FLUSH, out);
    input.remove_prefix(piece.size());
  }
}

DeflatedSums Deflater::finish(ByteBuffer& out) {
  run({}, Z_FINISH, out);
  DeflatedSums done = sums_;
  deflateReset(&state_->z);
  sums_ = DeflatedSums{};
  sums_.crc32 = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  return done;
}

struct WholeDeflater::State {
  libdeflate_compressor* c = nullptr;
};

WholeDeflater::WholeDeflater() : state_(std::make_unique<State>()) {
  state_->c = libdeflate_alloc_compressor(kLevel);
  if (state_->c == nullptr) throw std::bad_alloc();
}

WholeDeflater::~WholeDeflater() { libdeflate_free_compressor(state_->c); }

DeflatedSums WholeDeflater::compress(std::string_view input, ByteBuffer& out) {
  // The bound is what the worst input could need, so the call cannot run
  // out of room.
  std::size_t bound = libdeflate_deflate_compress_bound(state_->c, input.size());
  auto room = out.spare(bound);
  std::size_t produced = libdeflate_deflate_compress(state_->c, input.data(), input.size(), room.data(), bound);
  if (produced == 0) throw Error("compression failed: output larger than its bound");
  out.commit(produced);
  DeflatedSums sums;
  sums.crc32 = libdeflate_crc32(0, input.data(), input.size());
  sums.size = input.size();
  sums.compressed_size = produced;
  return sums;
}

}  // namespace drovan::packer

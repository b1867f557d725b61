// Field layouts follow PKWARE's APPNOTE. Every size field of the classic
// headers holds 0xFFFFFFFF and the real sizes live in the ZIP64 extra field,
// so an entry's header has the same length whatever its size turns out to
// be and can be written before its data and completed after it.
#include "packer/zip_format.h"

#include "common/error.h"

namespace drovan::packer::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr std::uint16_t kVersion = 45;  // 4.5: ZIP64
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kTime = 0x0000;  // 00:00:00
constexpr std::uint16_t kDate = 0x0021;  // 1980-01-01
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kLocalExtra = 20;
constexpr std::size_t kCrcAt = 14;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Readers take the name as UTF-8 only with this flag; a pure ASCII name
// reads the same either way and goes without it.
std::uint16_t flags_for(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return kUtf8Flag;
  }
  return 0;
}

std::uint32_t capped32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

// Fields common to both headers, from "version needed" to "extra length".
void put_common(std::string& out, const EntryRecord& e, std::uint16_t extra_size) {
  put16(out, kVersion);
  put16(out, flags_for(e.name));
  put16(out, kDeflate);
  put16(out, kTime);
  put16(out, kDate);
  put32(out, e.crc32);
  put32(out, kMax32);
  put32(out, kMax32);
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, extra_size);
}

}  // namespace

void check_name(std::string_view name) {
  if (name.size() > kMax16)
    throw Error("the name " + std::string(name.substr(0, 64)) + "… is too long for a zip entry (" +
                std::to_string(name.size()) + " bytes, at most 65535)");
}

std::size_t local_header_size(std::size_t name_size) { return kLocalFixed + name_size + kLocalExtra; }

std::string local_header(const EntryRecord& e) {
  check_name(e.name);
  std::string out;
  out.reserve(local_header_size(e.name.size()));
  put32(out, kLocalSignature);
  put_common(out, e, kLocalExtra);
  out += e.name;
  put16(out, kZip64ExtraId);
  put16(out, 16);
  put64(out, e.size);
  put64(out, e.compressed_size);
  return out;
}

HeaderPatch local_header_sums(const EntryRecord& e) {
  HeaderPatch patch;
  patch.crc_at = kCrcAt;
  put32(patch.crc, e.crc32);
  patch.sizes_at = kLocalFixed + e.name.size() + 4;
  put64(patch.sizes, e.size);
  put64(patch.sizes, e.compressed_size);
  return patch;
}

std::string central_header(const EntryRecord& e) {
  check_name(e.name);
  bool far = e.offset >= kMax32;
  std::string out;
  out.reserve(46 + e.name.size() + 28);
  put32(out, kCentralSignature);
  put16(out, kVersion);  // made by: version 4.5, host system 0
  put_common(out, e, far ? 28 : 20);
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number start
  put16(out, 0);  // internal attributes
  put32(out, kRegularFile0644);
  put32(out, capped32(e.offset));
  out += e.name;
  put16(out, kZip64ExtraId);
  put16(out, far ? 24 : 16);
  put64(out, e.size);
  put64(out, e.compressed_size);
  if (far) put64(out, e.offset);
  return out;
}

std::string end_records(std::uint64_t entries, std::uint64_t offset, std::uint64_t size) {
  std::string out;
  bool zip64 = entries > kMax16 || offset > kMax32 || size > kMax32;
  if (zip64) {
    std::uint64_t record_at = offset + size;
    put32(out, kZip64EndSignature);
    put64(out, 44);  // size of the rest of this record
    put16(out, kVersion);
    put16(out, kVersion);
    put32(out, 0);  // this disk
    put32(out, 0);  // disk of the central directory
    put64(out, entries);
    put64(out, entries);
    put64(out, size);
    put64(out, offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);  // disk of the ZIP64 record
    put64(out, record_at);
    put32(out, 1);  // number of disks
  }
  std::uint16_t count = entries >= kMax16 ? kMax16 : static_cast<std::uint16_t>(entries);
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, zip64 ? kMax32 : capped32(size));
  put32(out, capped32(offset));
  put16(out, 0);  // comment length
  return out;
}

}  // namespace drovan::packer::zip

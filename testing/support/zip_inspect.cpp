#include "support/zip_inspect.h"

#include <zlib.h>

#include <stdexcept>

namespace drovan::testing {
namespace {

struct Cursor {
  std::string_view bytes;
  std::size_t at = 0;

  void need(std::size_t n) const {
    if (at + n > bytes.size()) throw std::runtime_error("zip: truncated at " + std::to_string(at));
  }
  std::uint64_t le(int n) {
    need(n);
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += n;
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::uint64_t u64() { return le(8); }
  std::string take(std::size_t n) {
    need(n);
    std::string s(bytes.substr(at, n));
    at += n;
    return s;
  }
};

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("zip: " + what);
}

// The ZIP64 extra field's first values, as many as it holds.
std::vector<std::uint64_t> zip64_values(const std::string& extra) {
  Cursor c{extra};
  while (c.at + 4 <= extra.size()) {
    std::uint16_t id = c.u16(), size = c.u16();
    if (id != 0x0001) {
      c.take(size);
      continue;
    }
    std::vector<std::uint64_t> v;
    for (int i = 0; i < size / 8; ++i) v.push_back(c.u64());
    return v;
  }
  return {};
}

}  // namespace

ZipFields inspect_zip(std::string_view archive) {
  ZipFields z;
  expect(archive.size() >= 22, "too short");
  Cursor end{archive, archive.size() - 22};
  expect(end.u32() == 0x06054b50, "no end record at the end");
  end.u16(), end.u16();
  z.end_count = end.u16();
  expect(end.u16() == z.end_count, "entry counts differ");
  z.end_directory_size = end.u32();
  z.end_directory_offset = end.u32();
  expect(end.u16() == 0, "comment present");

  std::uint64_t count = z.end_count, dir_offset = z.end_directory_offset;
  if (archive.size() >= 22 + 20) {
    Cursor loc{archive, archive.size() - 22 - 20};
    if (loc.u32() == 0x07064b50) {
      z.zip64_end = true;
      expect(loc.u32() == 0, "locator disk");
      Cursor rec{archive, loc.u64()};
      expect(loc.u32() == 1, "locator disk count");
      expect(rec.u32() == 0x06064b50, "no ZIP64 end record");
      expect(rec.u64() == 44, "ZIP64 end record size");
      expect(rec.u16() == 45 && rec.u16() == 45, "ZIP64 end record versions");
      rec.u32(), rec.u32();
      count = rec.u64();
      expect(rec.u64() == count, "ZIP64 entry counts differ");
      rec.u64();
      dir_offset = rec.u64();
    }
  }

  Cursor c{archive, dir_offset};
  for (std::uint64_t i = 0; i < count; ++i) {
    ZipEntryFields e;
    expect(c.u32() == 0x02014b50, "central header signature");
    e.made_by = c.u16();
    e.version_needed = c.u16();
    e.flags = c.u16();
    e.method = c.u16();
    e.time = c.u16();
    e.date = c.u16();
    e.crc32 = c.u32();
    e.compressed_size32 = c.u32();
    e.size32 = c.u32();
    std::uint16_t name_len = c.u16(), extra_len = c.u16(), comment_len = c.u16();
    expect(c.u16() == 0, "disk number start");
    expect(c.u16() == 0, "internal attributes");
    e.external_attributes = c.u32();
    e.offset32 = c.u32();
    e.name = c.take(name_len);
    e.extra = c.take(extra_len);
    expect(comment_len == 0, "file comment");
    auto v = zip64_values(e.extra);
    expect(v.size() >= 2, "central ZIP64 sizes missing for " + e.name);
    e.size = v[0];
    e.compressed_size = v[1];
    e.offset = v.size() >= 3 ? v[2] : e.offset32;

    Cursor l{archive, e.offset};
    expect(l.u32() == 0x04034b50, "local header signature");
    e.local_version_needed = l.u16();
    e.local_flags = l.u16();
    e.local_method = l.u16();
    e.local_time = l.u16();
    e.local_date = l.u16();
    e.local_crc32 = l.u32();
    e.local_compressed_size32 = l.u32();
    e.local_size32 = l.u32();
    std::uint16_t lname = l.u16(), lextra = l.u16();
    expect(l.take(lname) == e.name, "local name differs");
    e.local_extra = l.take(lextra);
    auto lv = zip64_values(e.local_extra);
    expect(lv.size() >= 2, "local ZIP64 sizes missing");
    e.local_size = lv[0];
    e.local_compressed_size = lv[1];
    e.data = l.take(e.compressed_size);
    z.entries.push_back(std::move(e));
  }
  return z;
}

std::string inflate_raw(std::string_view deflated) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  std::string out;
  char buf[65536];
  int code;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    code = inflate(&z, Z_NO_FLUSH);
    if (code != Z_OK && code != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("inflate failed");
    }
    out.append(buf, sizeof buf - z.avail_out);
  } while (code != Z_STREAM_END);
  bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (trailing) throw std::runtime_error("bytes after the Deflate stream");
  return out;
}

}  // namespace drovan::testing

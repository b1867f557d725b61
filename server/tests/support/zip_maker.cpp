#include "support/zip_maker.h"

#include <zip.h>
#include <zlib.h>

#include <stdexcept>

namespace drovan::server::testing {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::string raw_deflate(const std::string& in) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, in.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string build_zip(const std::vector<ZipEntrySpec>& entries, bool zip64_end, const std::string& comment) {
  std::string out, central;
  for (const ZipEntrySpec& e : entries) {
    std::string data = e.deflate ? raw_deflate(e.data) : e.data;
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    std::uint64_t usize = e.declared_size.value_or(e.data.size());
    std::uint64_t offset = out.size();
    std::uint16_t method = e.deflate ? 8 : 0;
    std::string extra;
    if (e.zip64) {
      put16(extra, 1);
      put16(extra, 16);
      put64(extra, usize);
      put64(extra, data.size());
    }
    std::uint32_t csize32 = e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size());
    std::uint32_t usize32 = e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize);

    put32(out, 0x04034b50);
    put16(out, 45);
    put16(out, e.flags);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, csize32);
    put32(out, usize32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += data;

    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 45);  // made by: Unix, 4.5
    put16(central, 45);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, csize32);
    put32(central, usize32);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external_attributes);
    put32(central, static_cast<std::uint32_t>(offset));
    central += e.name;
    central += extra;
  }
  std::uint64_t cd_offset = out.size();
  out += central;
  if (zip64_end) {
    std::uint64_t record_at = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_at);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put16(out, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  put16(out, static_cast<std::uint32_t>(comment.size()));
  out += comment;
  return out;
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipEntrySpec> specs;
  for (const auto& [name, data] : files) specs.push_back(ZipEntrySpec{name, data});
  return build_zip(specs);
}

std::vector<std::pair<std::string, std::string>> unzip(const std::string& archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!za) {
    std::string why = zip_error_strerror(&error);
    if (src) zip_source_free(src);
    zip_error_fini(&error);
    throw std::runtime_error("not a readable zip: " + why);
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_fread(f, data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
      throw std::runtime_error(std::string("cannot read ") + st.name);
    zip_fclose(f);
    out.emplace_back(st.name, data);
  }
  zip_discard(za);
  return out;
}

}  // namespace drovan::server::testing

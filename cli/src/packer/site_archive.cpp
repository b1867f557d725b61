#include "packer/site_archive.h"

#include <memory>

#include "common/error.h"
#include "base/input_file.h"
#include "packer/zip_writer.h"

namespace drovan::packer {
namespace {

constexpr std::size_t kReadBuffer = 256 << 10;

}  // namespace

DeflatedSums deflate_file(const std::filesystem::path& dir, const std::string& name, Deflater& deflater,
                          ByteBuffer& out) {
  auto file = fs::InputFile::open(dir / name);
  if (!file) throw Error("reading " + name, file.error());
  thread_local std::unique_ptr<char[]> buf(new char[kReadBuffer]);
  while (std::size_t n = file->read({buf.get(), kReadBuffer})) deflater.update({buf.get(), n}, out);
  return deflater.finish(out);
}

ByteBuffer build_site_archive(const std::filesystem::path& dir, const std::vector<std::string>& files) {
  ByteBuffer archive;
  ZipWriter writer(archive);
  Deflater deflater;
  for (const auto& name : files) {
    writer.begin_entry(name);
    writer.end_entry(deflate_file(dir, name, deflater, writer.buffer()));
  }
  writer.finish();
  return archive;
}

}  // namespace drovan::packer

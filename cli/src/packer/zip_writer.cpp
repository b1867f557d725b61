#include "packer/zip_writer.h"

#include <stdexcept>

namespace drovan::packer {

void ZipWriter::begin_entry(std::string_view name) {
  if (open_) throw std::logic_error("ZipWriter: an entry is already open");
  zip::EntryRecord entry;
  entry.name = std::string(name);
  entry.offset = out_.size();
  out_.append(zip::local_header(entry));
  entries_.push_back(std::move(entry));
  open_ = true;
}

void ZipWriter::end_entry(const DeflatedSums& sums) {
  if (!open_) throw std::logic_error("ZipWriter: no entry is open");
  zip::EntryRecord& entry = entries_.back();
  std::size_t data_at = entry.offset + zip::local_header_size(entry.name.size());
  if (out_.size() - data_at != sums.compressed_size)
    throw std::logic_error("ZipWriter: the entry's data and its compressed size disagree");
  entry.crc32 = sums.crc32;
  entry.size = sums.size;
  entry.compressed_size = sums.compressed_size;
  zip::HeaderPatch patch = zip::local_header_sums(entry);
  out_.overwrite(entry.offset + patch.crc_at, patch.crc);
  out_.overwrite(entry.offset + patch.sizes_at, patch.sizes);
  open_ = false;
}

void ZipWriter::add_entry(std::string_view name, const DeflatedSums& sums, std::string_view compressed) {
  begin_entry(name);
  out_.append(compressed);
  end_entry(sums);
}

void ZipWriter::finish() {
  if (open_) throw std::logic_error("ZipWriter: an entry is still open");
  std::uint64_t directory_at = out_.size();
  for (const auto& entry : entries_) out_.append(zip::central_header(entry));
  out_.append(zip::end_records(entries_.size(), directory_at, out_.size() - directory_at));
}

}  // namespace drovan::packer

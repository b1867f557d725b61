#include "deploy/archive_plan.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <unordered_set>

#include "base/refusal.h"
#include "deploy/stored_names.h"
#include "storage/entry_names.h"

namespace drovan::server {

namespace {

constexpr std::string_view kDistPrefix = "dist/";

bool is_symlink(zip_t* za, std::uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& file) {
  int err = 0;
  za_ = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za_) {
    zip_error_t error;
    zip_error_init_with_code(&error, err);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Refusal(Refusal::Kind::invalid, "The upload is not a valid ZIP archive (" + why + ")");
  }
  // Both readers must have found the same directory: the same number of
  // entries, and names that differ only where the library put a space for
  // a NUL.
  std::optional<std::vector<std::string>> stored = read_stored_names(file);
  bool same = stored && static_cast<zip_int64_t>(stored->size()) == zip_get_num_entries(za_, 0);
  for (std::size_t i = 0; same && i < stored->size(); ++i) {
    const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_RAW);
    std::string spaced = (*stored)[i];
    std::replace(spaced.begin(), spaced.end(), '\0', ' ');
    same = raw && spaced == raw;
  }
  if (!same) {
    zip_discard(za_);
    za_ = nullptr;
    throw Refusal(Refusal::Kind::invalid, "The upload is not a valid ZIP archive (its directory cannot be read)");
  }
  stored_names_ = std::move(*stored);
}

ZipReader::~ZipReader() {
  if (za_) zip_discard(za_);
}

ArchivePlan plan_archive(const ZipReader& zip, const Limits& limits) {
  zip_t* za = zip.get();
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) throw Refusal(Refusal::Kind::invalid, "The upload is not a valid ZIP archive");
  if (static_cast<std::uint64_t>(count) > limits.max_files)
    throw Refusal(Refusal::Kind::too_large, "The archive holds " + std::to_string(count) + " entries; the limit is " +
                             std::to_string(limits.max_files));

  ArchivePlan plan;
  std::unordered_set<std::string> names;
  bool dist_index = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<std::uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw Refusal(Refusal::Kind::invalid, "The archive's entry " + std::to_string(i) + " cannot be read");
    std::string name = st.name;
    const std::string& stored = zip.stored_name(index);
    if (auto problem = entry_name_problem(stored))
      throw Refusal(Refusal::Kind::invalid, entry_label(stored) + " " + *problem);
    if (auto problem = entry_name_problem(name))
      throw Refusal(Refusal::Kind::invalid, entry_label(name) + " " + *problem);
    if (name.back() == '/') continue;
    if (is_symlink(za, index)) throw Refusal(Refusal::Kind::invalid, entry_label(name) + " is a symbolic link");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw Refusal(Refusal::Kind::invalid, entry_label(name) + " is encrypted");
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
      throw Refusal(Refusal::Kind::invalid, entry_label(name) + " uses a compression method this service cannot read");
    if (!names.insert(name).second) throw Refusal(Refusal::Kind::invalid, entry_label(name) + " appears twice");

    plan.declared_bytes += st.size;
    if (st.size > limits.max_unpacked_bytes || plan.declared_bytes > limits.max_unpacked_bytes)
      throw Refusal(Refusal::Kind::too_large, "The archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes >> 20) +
                               " MB, the limit");
    dist_index = dist_index || name == "dist/index.html";
    plan.files.push_back(PlannedEntry{index, name, name, st.size, st.crc});
  }
  if (plan.files.empty()) throw Refusal(Refusal::Kind::invalid, "The archive holds no files");

  plan.keeps_source = dist_index;
  for (PlannedEntry& e : plan.files) {
    if (plan.keeps_source)
      e.served_name = e.name.starts_with(kDistPrefix) ? e.name.substr(kDistPrefix.size()) : std::string();
    if (!e.served_name.empty()) ++plan.served_files;
  }
  return plan;
}

}  // namespace drovan::server

// The service's checks of an uploaded archive: planning (names, kinds,
// counts and declared sizes) and unpacking. Two properties:
//   - nothing accepted that a check should refuse: every entry name the
//     service takes is a safe relative path (no absolute path, drive letter,
//     backslash, control character, empty, "." or ".." part, nothing over
//     the length limits), the counts and sizes stay within the limits, and
//     unpacking writes regular files inside the site's folder only;
//   - nothing refused that a valid client archive would contain: an archive
//     written by the client's own ZIP writer whose names are distinct safe
//     paths (no name a folder of another) within the limits is accepted and
//     unpacked whole.
// Any failure other than the service's refusal stops the fuzzer.
//
// Input: a mode byte, then
//   mode 0: the archive's bytes as uploaded;
//   mode 1: entries "name NUL content NUL ...", written by the client's
//           writer;
//   mode 2: entries "flags name NUL content NUL ...", written byte by byte
//           by the service tests' archive maker, which writes what a
//           well-behaved writer would refuse (flags: 1 stored instead of
//           Deflate, 2 no ZIP64 field, 4 a symbolic link, 8 encrypted,
//           16 a declared size that lies, 32 the UTF-8 name flag).
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "common/error.h"
#include "deploy/archive_plan.h"
#include "deploy/extract.h"
#include "fuzz_support.h"
#include "packer/deflate.h"
#include "packer/zip_writer.h"
#include "support/zip_maker.h"

#include "base/refusal.h"

using ServiceRefusal = drovan::server::Refusal;

namespace {

using namespace drovan::fuzz;
namespace fs = std::filesystem;

constexpr drovan::server::Limits kLimits{
    .max_upload_bytes = 1 << 20, .max_unpacked_bytes = 64 << 10, .max_files = 40, .keep_versions = 2};

// A safe entry name: a relative path of non-empty parts other than "." and
// "..", none longer than 255 bytes, 1024 in all, without backslashes,
// control characters or a drive letter; a folder's name ends in "/".
bool safe_name(std::string_view name) {
  if (name.empty() || name.size() > 1024 || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
  for (unsigned char c : name)
    if (c == '\\' || c < 0x20 || c == 0x7F) return false;
  if (name.back() == '/') name.remove_suffix(1);
  for (std::string_view part : split(name, '/'))
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
  return true;
}

struct Entry {
  unsigned flags = 0;
  std::string name;
  std::string content;
};

std::vector<Entry> entries_of(std::string_view rest, bool with_flags) {
  std::vector<Entry> entries;
  while (!rest.empty() && entries.size() < 64) {
    Entry e;
    if (with_flags) {
      e.flags = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(1);
    }
    std::size_t nul = rest.find('\0');
    e.name = std::string(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    nul = rest.find('\0');
    e.content = std::string(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    entries.push_back(std::move(e));
  }
  return entries;
}

// What the client's writer makes of these files; nothing when it refuses a
// name.
std::optional<std::string> client_archive(const std::vector<Entry>& entries) {
  drovan::ByteBuffer out;
  drovan::packer::ZipWriter writer(out);
  drovan::packer::WholeDeflater deflater;
  try {
    for (const Entry& e : entries) {
      drovan::ByteBuffer compressed;
      auto sums = deflater.compress(e.content, compressed);
      writer.add_entry(e.name, sums, compressed.view());
    }
    writer.finish();
  } catch (const drovan::Error&) {
    return std::nullopt;
  }
  return std::string(out.view());
}

std::string maker_archive(const std::vector<Entry>& entries) {
  std::vector<drovan::server::testing::ZipEntrySpec> specs;
  for (const Entry& e : entries) {
    drovan::server::testing::ZipEntrySpec s;
    s.name = e.name;
    s.data = e.content;
    s.deflate = !(e.flags & 1);
    s.zip64 = !(e.flags & 2);
    if (e.flags & 4) s.external_attributes = 0xA1FF0000;  // a symbolic link
    if (e.flags & 8) s.flags |= 1;
    if (e.flags & 16) s.declared_size = e.content.size() / 2;
    if (e.flags & 32) s.flags |= 0x800;
    specs.push_back(std::move(s));
  }
  return drovan::server::testing::build_zip(specs);
}

// Files a client could hold under these names: distinct safe valid UTF-8
// paths, none of them a folder of another, within the limits.
bool client_could_send(const std::vector<Entry>& entries) {
  if (entries.empty() || entries.size() > kLimits.max_files) return false;
  std::set<std::string> names;
  std::uint64_t bytes = 0;
  for (const Entry& e : entries) {
    if (!safe_name(e.name) || e.name.back() == '/' || !decode_utf8(e.name) || !names.insert(e.name).second)
      return false;
    bytes += e.content.size();
  }
  for (const std::string& n : names) {
    auto above = names.lower_bound(n + "/");
    if (above != names.end() && above->starts_with(n + "/")) return false;
  }
  return bytes <= kLimits.max_unpacked_bytes;
}

class Scratch {
 public:
  Scratch() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir_ = base / ("drovan-archive-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

const Scratch& scratch() {
  static Scratch s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int mode = data[0] % 3;
  std::string_view rest = as_text(data + 1, size - 1);
  std::vector<Entry> entries;
  std::string archive;
  bool must_accept = false;
  if (mode == 0) {
    archive = std::string(rest);
  } else {
    entries = entries_of(rest, mode == 2);
    if (mode == 1) {
      auto written = client_archive(entries);
      if (!written) return 0;
      archive = std::move(*written);
      must_accept = client_could_send(entries);
    } else {
      archive = maker_archive(entries);
    }
  }
  bool any_unsafe = false;
  for (const Entry& e : entries) any_unsafe = any_unsafe || !safe_name(e.name);

  fs::path upload = scratch().dir() / "upload.zip";
  fs::path web = scratch().dir() / "web";
  std::error_code ec;
  fs::remove_all(web, ec);
  drovan::fuzz::check(!ec, "clearing the scratch folder");
  {
    std::FILE* f = std::fopen(upload.c_str(), "wb");
    check(f && std::fwrite(archive.data(), 1, archive.size(), f) == archive.size() && std::fclose(f) == 0,
          "writing the archive");
  }

  std::optional<drovan::server::ArchivePlan> plan;
  std::string refusal;
  try {
    drovan::server::ZipReader zip(upload);
    plan = drovan::server::plan_archive(zip, kLimits);
    drovan::server::ExtractedSite site = drovan::server::extract_site(zip, *plan, web, kLimits);
    check(site.bytes <= kLimits.max_unpacked_bytes, "unpacked past the limit");
    check(site.manifest.files.size() == plan->served_files, "the manifest does not list the served files");
  } catch (const ServiceRefusal& e) {
    refusal = e.what();
    plan.reset();
  }

  if (!plan) {
    check(!must_accept, "a client's archive was refused: " + refusal);
    return 0;
  }
  check(!any_unsafe, "an archive with an unsafe entry name was accepted");
  check(plan->files.size() <= kLimits.max_files, "more files than the limit");
  check(plan->declared_bytes <= kLimits.max_unpacked_bytes, "more declared bytes than the limit");
  std::size_t served = 0;
  std::set<std::string> names;
  for (const auto& f : plan->files) {
    check(safe_name(f.name) && f.name.back() != '/', "accepted the file name \"" + f.name + "\"");
    check(names.insert(f.name).second, "accepted \"" + f.name + "\" twice");
    if (f.served_name.empty()) {
      check(plan->keeps_source, "a file left unserved in a plain upload: \"" + f.name + "\"");
      continue;
    }
    ++served;
    check(f.served_name == (plan->keeps_source ? f.name.substr(std::min<std::size_t>(5, f.name.size())) : f.name) &&
              (!plan->keeps_source || f.name.starts_with("dist/")),
          "\"" + f.name + "\" served as \"" + f.served_name + "\"");
  }
  check(served == plan->served_files, "the served count is off");
  if (plan->keeps_source) check(names.contains("dist/index.html"), "source kept without dist/index.html");
  if (must_accept) check(plan->files.size() == entries.size(), "files left out of a client's archive");

  // Everything unpacked is a regular file or a folder inside the site's
  // folder, and every served file is there.
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(web)) {
    auto kind = item.symlink_status().type();
    check(kind == fs::file_type::regular || kind == fs::file_type::directory,
          "unpacked something other than a file or folder: " + item.path().string());
    if (kind == fs::file_type::regular) ++files;
  }
  check(files == plan->served_files, "unpacked " + std::to_string(files) + " files for " +
                                         std::to_string(plan->served_files) + " served");
  return 0;
}

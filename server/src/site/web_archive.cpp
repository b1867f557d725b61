#include "site/web_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <string>

#include "common/error.h"

namespace drovan::server {

void write_web_archive(const Manifest& files, const std::filesystem::path& web_dir,
                       const std::filesystem::path& dest, std::int64_t mtime) {
  int err = 0;
  zip_t* za = zip_open(dest.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) throw Error("creating " + dest.string() + " failed (libzip error " + std::to_string(err) + ")");
  auto fail = [&](const std::string& what) {
    std::string why = zip_strerror(za);
    // A failed write keeps the system's error, so a full disk is known as one.
    zip_error_t* error = zip_get_error(za);
    int errnum = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    zip_discard(za);
    if (errnum != 0) throw os_error(what, errnum);
    throw Error(what + ": " + why);
  };
  for (const ManifestEntry& e : files.files) {
    // Sources open their file only while the archive is written, so a
    // site with many files does not hold many descriptors.
    zip_source_t* src = zip_source_file(za, (web_dir / e.path).c_str(), 0, -1);
    if (!src) fail("adding " + e.path);
    zip_int64_t index = zip_file_add(za, e.path.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      fail("adding " + e.path);
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_file_set_mtime(za, i, static_cast<time_t>(mtime), 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644u) << 16) != 0)
      fail("adding " + e.path);
  }
  if (zip_close(za) != 0) fail("writing " + dest.string());
}

}  // namespace drovan::server

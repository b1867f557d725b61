#include "feed/release_feed.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_body.h"
#include "base/refusal.h"
#include "storage/entry_names.h"

namespace drovan::server {

namespace {

std::string feed_content_type(const std::string& rel) {
  if (rel.ends_with(".json")) return "application/json";
  if (rel.ends_with("SHA256SUMS") || rel.ends_with(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

void ReleaseFeed::serve(http::Response& res, const std::string& rel) const {
  if (!dir_) throw Refusal(Refusal::Kind::not_found, "This service has no release feed (start it with --releases DIR)");
  // The same rules as archive entries keep the path inside the folder.
  if (entry_name_problem(rel) || rel.back() == '/') throw Refusal(Refusal::Kind::not_found, "No such release file: " + rel);
  fsys::path file = *dir_ / rel;
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw Refusal(Refusal::Kind::not_found, "No such release file: " + rel);
  res.set_header("Cache-Control", "no-cache");
  stream_file(res, std::move(fd), static_cast<std::size_t>(st.st_size), feed_content_type(rel));
}

}  // namespace drovan::server

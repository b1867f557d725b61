#include "api/upload_receiver.h"

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

#include "base/files.h"
#include "base/http_error.h"
#include "common/error.h"

namespace drovan::server {

namespace {

// Room for the multipart boundaries and part headers around the archive.
constexpr std::uint64_t kFormOverhead = 64 << 10;

HttpError too_large(std::uint64_t max_bytes) {
  return HttpError(413, "The upload is larger than the limit of " + std::to_string(max_bytes >> 20) + " MB");
}

}  // namespace

void check_declared_length(const httplib::Request& req, std::uint64_t max_bytes) {
  if (!req.has_header("Content-Length")) return;
  std::uint64_t declared = 0;
  try {
    declared = std::stoull(req.get_header_value("Content-Length"));
  } catch (const std::exception&) {
    throw HttpError(400, "The Content-Length header is not a number");
  }
  if (declared > max_bytes + kFormOverhead) throw too_large(max_bytes);
}

void drain_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                std::uint64_t cap) {
  std::uint64_t declared = 0;
  if (req.has_header("Content-Length")) declared = req.get_header_value<std::uint64_t>("Content-Length");
  if (declared > cap) {
    res.set_header("Connection", "close");
    return;
  }
  std::uint64_t seen = 0;
  auto drop = [&](const char*, std::size_t n) {
    seen += n;
    return seen <= cap;
  };
  if (req.is_multipart_form_data()) reader([](const httplib::MultipartFormData&) { return true; }, drop);
  else reader(drop);
}

void receive_file_part(const httplib::Request& req, const httplib::ContentReader& reader,
                       const std::filesystem::path& dest, std::uint64_t max_bytes) {
  if (!req.is_multipart_form_data())
    throw HttpError(400, "Send the archive as a multipart form with a file part named \"file\"");
  check_declared_length(req, max_bytes);
  Fd fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) throw os_error("creating " + dest.string(), errno);

  bool in_file = false, seen_file = false, over_limit = false;
  int write_error = 0;
  std::uint64_t received = 0;
  bool complete = reader(
      [&](const httplib::MultipartFormData& part) {
        in_file = part.name == "file" && !seen_file;
        seen_file = seen_file || in_file;
        return true;
      },
      [&](const char* data, std::size_t n) {
        if (!in_file || over_limit) return true;
        received += n;
        if (received > max_bytes) {
          // Read on to the end without keeping anything, so the client
          // hears the refusal.
          over_limit = true;
          return true;
        }
        if (!write_all(fd.get(), {data, n})) {
          write_error = errno;
          return false;
        }
        return true;
      });
  if (over_limit) throw too_large(max_bytes);
  if (write_error) throw os_error("writing " + dest.string(), write_error);
  if (!complete) throw HttpError(400, "The upload ended early or is not a well-formed multipart form");
  if (!seen_file) throw HttpError(400, "The form has no file part named \"file\"");
}

}  // namespace drovan::server

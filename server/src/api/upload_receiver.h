#pragma once
// Receives a deploy's multipart body as it arrives, writing the part named
// "file" straight to disk and stopping as soon as it passes the size limit,
// so an upload never sits whole in memory.
#include <cstdint>
#include <filesystem>

#include <httplib.h>

namespace drovan::server {

// Throws 400 for a body that is not a multipart form with a "file" part or
// that ends early, 413 past `max_bytes`.
void receive_file_part(const httplib::Request& req, const httplib::ContentReader& reader,
                       const std::filesystem::path& dest, std::uint64_t max_bytes);

// 413 at once when the declared length alone is past what the limit allows.
void check_declared_length(const httplib::Request& req, std::uint64_t max_bytes);

// Reads and drops the rest of a body that is being refused, so that the
// client, which sends its whole body before it reads the answer, gets to
// read the refusal instead of a reset connection. A body declared larger
// than `cap` is not read; the connection is closed after the answer.
void drain_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                std::uint64_t cap);

}  // namespace drovan::server

#pragma once
// Receives a deploy's multipart body as it arrives, writing the part named
// "file" straight to disk and stopping as soon as it passes the size limit,
// so an upload never sits whole in memory.
#include <cstdint>
#include <filesystem>

#include "http/message.h"

namespace drovan::server {

// Throws 400 for a body that is not a multipart form with a "file" part or
// that ends early, 413 past `max_bytes`.
void receive_file_part(const http::Request& req, const std::filesystem::path& dest, std::uint64_t max_bytes);

// 413 at once when the declared length alone is past what the limit allows.
void check_declared_length(const http::Request& req, std::uint64_t max_bytes);

}  // namespace drovan::server

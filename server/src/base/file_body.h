#pragma once
// A response body read from an open file as the client takes it, so large
// files never sit whole in memory. The descriptor lives as long as the
// response needs it.
#include <cstddef>
#include <string>

#include "http/message.h"

#include "base/files.h"

namespace drovan::server {

void stream_file(http::Response& res, Fd fd, std::size_t size, const std::string& content_type);

}  // namespace drovan::server

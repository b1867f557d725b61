#include "base/file_body.h"

namespace drovan::server {

void stream_file(http::Response& res, Fd fd, std::size_t size, const std::string& content_type) {
  res.set_file(std::move(fd), size, content_type);
}

}  // namespace drovan::server

#include "base/file_body.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace drovan::server {

void stream_file(httplib::Response& res, Fd fd, std::size_t size, const std::string& content_type) {
  auto shared = std::make_shared<Fd>(std::move(fd));
  res.set_content_provider(size, content_type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::vector<char> buf(std::min<std::size_t>(length, 1 << 16));
                             ssize_t n = ::pread(shared->get(), buf.data(), buf.size(), static_cast<off_t>(offset));
                             if (n <= 0) return false;
                             return sink.write(buf.data(), static_cast<std::size_t>(n));
                           });
}

}  // namespace drovan::server

#pragma once
// The Content-Type of a served file, from its extension. Text types carry
// "charset=utf-8"; unknown extensions are served as application/octet-stream.
#include <string>
#include <string_view>

namespace drovan::server {

std::string content_type_for(std::string_view path);

}  // namespace drovan::server

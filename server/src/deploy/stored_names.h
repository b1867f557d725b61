#pragma once
// The entry names of a ZIP archive byte for byte as its central directory
// stores them. The ZIP library hands out names only after changing them:
// it turns NUL bytes into spaces and, for names without the UTF-8 flag,
// decodes CP437, where control bytes become printable symbols. A check of
// those names would let "index.html" followed by NUL or ESC through, so
// names are checked on the bytes read here as well.
//
// The reader follows the end-of-central-directory record (and its ZIP64
// form when a ZIP64 locator sits before it) to the central directory and walks its headers, checking
// every length against the file. It only reads names; everything else
// is the ZIP library's business.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace drovan::server {

// The names in central-directory order (the ZIP library's index order), or
// nothing when the end records or the directory cannot be read.
std::optional<std::vector<std::string>> read_stored_names(const std::filesystem::path& zip_file);

}  // namespace drovan::server

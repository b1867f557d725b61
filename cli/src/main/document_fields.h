#pragma once
// Lenient reading of the service's free JSON documents (domains, keys): a
// member that is missing or of another type reads as the fallback.
#include <string>

#include <nlohmann/json.hpp>

namespace drovan {

inline std::string string_field(const nlohmann::json& doc, const char* key, std::string fallback = "") {
  if (doc.is_object()) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

}  // namespace drovan

#pragma once
// The per-user settings file: token, e-mail address, server URL and the
// installed skill version, plus any key some other version wrote. Every
// operation reads the file afresh; nothing is cached.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace drovan {

using Settings = nlohmann::json;  // always an object; std::map keeps keys sorted

std::filesystem::path settings_path();
// Never fails: a missing, unreadable, malformed or non-object file is {}.
Settings load_settings();
// The settings, or nothing when the file exists but holds something other
// than a JSON object (which load_settings reads as {}, so that a save would
// replace whatever it holds).
std::optional<Settings> load_intact_settings();
// Throws "creating <dir>" or "writing <file>" with the system's error.
void save_settings(const Settings& settings);
// The value under `key` when it is a non-empty JSON string.
std::optional<std::string> saved_string(const std::string& key);

std::optional<std::string> resolve_token();
std::string resolve_api_url(const std::optional<std::string>& flag);

void save_login(const std::string& token, const std::string& email,
                const std::optional<std::string>& api_url);
void clear_login();

// The settings file's text: two-space JSON with sorted keys, no final newline.
std::string serialize_settings(const Settings& settings);

}  // namespace drovan

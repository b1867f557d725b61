#pragma once
// What the updater knows about releases: version order, the asset of this
// platform, and the published checksum list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sha256.h"

namespace drovan::update {

// "0.1.10" -> {0, 1, 10}; a piece that is empty, not a number (an optional
// leading "+" aside) or too large counts as 0.
std::vector<std::uint64_t> parse_version(std::string_view text);
// Leading letters "v" of the feed's version are ignored.
bool is_newer(std::string_view feed_version, std::string_view running_version);

// The name of this platform's executable in a release ("drovan-linux-x86_64").
std::string asset_name();

// The digest listed for `asset` in a SHA256SUMS text, as written there.
std::optional<std::string> expected_digest(std::string_view sums, std::string_view asset);
// Downloads are checked with the common SHA-256.
using drovan::sha256_hex;

}  // namespace drovan::update

#pragma once
// Thin wrappers over OpenSSL for what the service needs beyond SHA-256 and
// hex (common/sha256.h): random bytes, base64 and base64url text, HMAC, and a
// comparison whose time does not depend on where two secrets differ.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/sha256.h"

namespace drovan::server {

// Cryptographically strong random bytes; throws when the generator fails.
std::string random_bytes(std::size_t n);

std::string base64url(std::string_view bytes);  // without padding
std::string base64(std::string_view bytes);
// Decodes standard base64 with padding; false when `text` is not that.
bool from_base64(std::string_view text, std::string& out);

bool constant_time_equal(std::string_view a, std::string_view b);

// HMAC-SHA256 of `data` under `key`: 32 raw bytes.
std::string hmac_sha256(std::string_view key, std::string_view data);

}  // namespace drovan::server

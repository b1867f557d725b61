#pragma once
// Session tokens: 256 random bits, handed to the client once and stored
// only as their SHA-256. A stolen database therefore holds no usable
// token, and a lookup by hash tells an attacker nothing about the token.
#include <string>
#include <string_view>

namespace drovan::server {

// "drovan_" + 43 base64url characters.
std::string new_session_token();
// The 32 raw bytes stored for a token.
std::string session_token_hash(std::string_view token);

}  // namespace drovan::server

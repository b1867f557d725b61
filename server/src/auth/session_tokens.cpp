#include "auth/session_tokens.h"

#include "base/crypto.h"

namespace drovan::server {

std::string new_session_token() { return "drovan_" + base64url(random_bytes(32)); }

std::string session_token_hash(std::string_view token) {
  Digest d = sha256(token);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace drovan::server

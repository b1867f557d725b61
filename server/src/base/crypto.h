#pragma once
// Thin wrappers over OpenSSL for what the service needs: random bytes,
// SHA-256, hex and base64url text, and a comparison whose time does not
// depend on where two secrets differ.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace drovan::server {

using Digest = std::array<unsigned char, 32>;

// Cryptographically strong random bytes; throws when the generator fails.
std::string random_bytes(std::size_t n);

Digest sha256(std::string_view data);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  void update(const void* data, std::size_t n);
  Digest finish();

 private:
  EVP_MD_CTX* ctx_;
};

std::string to_hex(std::string_view bytes);
std::string to_hex(const Digest& d);
std::string base64url(std::string_view bytes);  // without padding
std::string base64(std::string_view bytes);
// Decodes standard base64 with padding; false when `text` is not that.
bool from_base64(std::string_view text, std::string& out);

bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace drovan::server

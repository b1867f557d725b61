#include "auth/password_hash.h"

#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "base/crypto.h"
#include "common/error.h"

namespace drovan::server {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string scrypt(std::string_view password, std::string_view salt, const ScryptCost& c) {
  std::string out(kHashBytes, '\0');
  // 128 * r * N bytes of work memory, plus headroom.
  std::uint64_t maxmem = 256ull * static_cast<std::uint64_t>(c.r) * (1ull << c.log2_n) + (16u << 20);
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), 1ull << c.log2_n, static_cast<std::uint64_t>(c.r), static_cast<std::uint64_t>(c.p),
                     maxmem, reinterpret_cast<unsigned char*>(out.data()), out.size()) != 1)
    throw Error("scrypt failed");
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool parse_small(std::string_view s, int lo, int hi, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

}  // namespace

std::string hash_password(std::string_view password, const ScryptCost& cost) {
  std::string salt = random_bytes(kSaltBytes);
  return "scrypt$" + std::to_string(cost.log2_n) + "$" + std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
         base64(salt) + "$" + base64(scrypt(password, salt, cost));
}

bool verify_password(std::string_view password, std::string_view stored) {
  std::vector<std::string_view> parts = split(stored, '$');
  ScryptCost cost;
  std::string salt, expected;
  // Bounds keep a damaged record from asking for absurd work.
  if (parts.size() != 6 || parts[0] != "scrypt" || !parse_small(parts[1], 1, 22, cost.log2_n) ||
      !parse_small(parts[2], 1, 32, cost.r) || !parse_small(parts[3], 1, 16, cost.p) ||
      !from_base64(parts[4], salt) || !from_base64(parts[5], expected) || expected.size() != kHashBytes)
    return false;
  return constant_time_equal(scrypt(password, salt, cost), expected);
}

}  // namespace drovan::server

#pragma once
// Passwords are kept only as scrypt hashes with a random salt per account.
// The stored text names its own cost, so hashes made with other settings
// stay verifiable: "scrypt$<log2 N>$<r>$<p>$<salt, base64>$<hash, base64>".
#include <string>
#include <string_view>

namespace drovan::server {

struct ScryptCost {
  int log2_n = 15;  // N = 32768: about 32 MiB and a fifth of a second per hash
  int r = 8;
  int p = 1;
};

std::string hash_password(std::string_view password, const ScryptCost& cost);
// False for a wrong password and for a stored text that is not a hash.
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace drovan::server

// SHA-256 through the system's own cryptography (BCrypt), so the Windows
// executable carries no cryptographic library of its own.
#include <windows.h>
#include <bcrypt.h>

#include "common/error.h"
#include "common/sha256.h"

namespace drovan {
namespace {

BCRYPT_ALG_HANDLE algorithm() {
  // One provider handle for the whole run; opening it is the costly part.
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return alg;
}

}  // namespace

Sha256::Sha256() : ctx_(nullptr) {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (algorithm() == nullptr || !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm(), &h, nullptr, 0, nullptr, 0, 0)))
    throw Error("SHA-256 unavailable");
  ctx_ = h;
}

Sha256::~Sha256() {
  if (ctx_ != nullptr) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Sha256::update(const void* data, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ULONG chunk = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);
    ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), const_cast<PUCHAR>(p), chunk, 0);
    p += chunk;
    n -= chunk;
  }
}

void Sha256::update(std::string_view data) { update(data.data(), data.size()); }

Digest Sha256::finish() {
  Digest d{};
  ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_), d.data(), static_cast<ULONG>(d.size()), 0);
  return d;
}

}  // namespace drovan

#pragma once
// A key and a self-signed certificate for 127.0.0.1, made with OpenSSL's
// library when a test needs an HTTPS server.
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace drovan::testing {

struct SelfSigned {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
  std::string certificate_pem;
};

// Throws std::runtime_error when OpenSSL fails.
SelfSigned make_self_signed_certificate();

}  // namespace drovan::testing

// The executable trusts only the root certificates built into it.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using testing::Reply;
using testing::TempDir;
using testing::TestPeer;

TEST(Tls, ASelfSignedServerIsRefusedEvenWhenTheSystemWouldTrustIt) {
  TempDir home;
  TestPeer peer(TestPeer::Transport::SelfSignedTls);
  peer.on("GET", "/api/auth/whoami", Reply::json({{"user", {{"email", "a@b.c"}}}}));
  auto cert = home.write("trusted/cert.pem", peer.certificate_pem());
  // A certificate directory finds its members by subject hash.
  BIO* bio = BIO_new_mem_buf(peer.certificate_pem().data(), static_cast<int>(peer.certificate_pem().size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  char hashed[32];
  std::snprintf(hashed, sizeof hashed, "trusted/%08lx.0", X509_subject_name_hash(x509));
  X509_free(x509);
  BIO_free(bio);
  home.write(hashed, peer.certificate_pem());

  // Every way OpenSSL or curl would pick up a locally trusted authority.
  // (Windows would trust a certificate among the user's trusted roots; under
  // wine that cannot be set up: its root store holds the host's
  // certificates only and keeps no addition.)
  auto r = testing::run_drovan({"whoami", "--json"}, home.path().string(),
                               {{"DROVAN_TOKEN", "tok"},
                                {"DROVAN_API_URL", peer.url()},
                                {"SSL_CERT_FILE", cert.string()},
                                {"SSL_CERT_DIR", cert.parent_path().string()},
                                {"CURL_CA_BUNDLE", cert.string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The cause in parentheses is the TLS library's own text: Schannel, on
  // Windows, reports the chain it could not complete.
  const std::string cause = testing::client_is_windows()
                                ? "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_UNTRUSTED_ROOT"
                                : "SSL certificate problem: self-signed certificate";
  EXPECT_EQ(r.err, R"({"error":"Could not reach )" + peer.url() + " (" + cause + R"x()","status":null})x" "\n");
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace drovan

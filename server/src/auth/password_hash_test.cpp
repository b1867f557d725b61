#include "auth/password_hash.h"

#include <gtest/gtest.h>

namespace drovan::server {
namespace {

TEST(PasswordHash, VerifiesOnlyTheRightPasswordAndSaltsEachHash) {
  ScryptCost cheap{10, 8, 1};
  std::string a = hash_password("correct horse", cheap);
  std::string b = hash_password("correct horse", cheap);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("scrypt$10$8$1$"));
  EXPECT_TRUE(verify_password("correct horse", a));
  EXPECT_TRUE(verify_password("correct horse", b));
  EXPECT_FALSE(verify_password("correct horsE", a));
  EXPECT_FALSE(verify_password("", a));
  for (const char* damaged : {"", "scrypt$10$8$1$", "bcrypt$10$8$1$AAAA$AAAA", "scrypt$40$8$1$AAAA$AAAA",
                              "scrypt$10$8$1$!!!!$AAAA"})
    EXPECT_FALSE(verify_password("correct horse", damaged)) << damaged;
}

}  // namespace
}  // namespace drovan::server

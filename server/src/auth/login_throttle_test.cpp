#include "auth/login_throttle.h"

#include <gtest/gtest.h>

namespace drovan::server {
namespace {

TEST(LoginThrottle, BlocksAnAccountAndAnAddressPastTheirLimitsUntilTheWindowEnds) {
  LoginThrottle t(ThrottleLimits{3, 5, 100});
  const std::int64_t t0 = 1000;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(t.wait("ann", "10.0.0.1", t0 + i)) << i;
    t.failed("ann", "10.0.0.1", t0 + i);
  }
  // The account is blocked from every address; the window counts from its first failure.
  EXPECT_EQ(t.wait("ann", "10.0.0.1", t0 + 10), 90);
  EXPECT_EQ(t.wait("ann", "10.0.0.2", t0 + 10), 90);
  EXPECT_FALSE(t.wait("bob", "10.0.0.2", t0 + 10));
  EXPECT_FALSE(t.wait("ann", "10.0.0.1", t0 + 100));

  // An address guessing at many accounts is blocked for all of them, and
  // signing in to one account does not lift that.
  for (int i = 0; i < 5; ++i) t.failed("user" + std::to_string(i), "10.0.0.9", t0 + 200);
  t.succeeded("user0");
  EXPECT_TRUE(t.wait("user0", "10.0.0.9", t0 + 201));
  EXPECT_TRUE(t.wait("fresh", "10.0.0.9", t0 + 201));
  EXPECT_FALSE(t.wait("fresh", "10.0.0.8", t0 + 201));

  // A success clears the account's own count.
  t.failed("cat", "10.0.0.3", t0 + 400);
  t.failed("cat", "10.0.0.3", t0 + 400);
  t.succeeded("cat");
  t.failed("cat", "10.0.0.3", t0 + 401);
  t.failed("cat", "10.0.0.3", t0 + 401);
  EXPECT_FALSE(t.wait("cat", "10.0.0.4", t0 + 401));
}

}  // namespace
}  // namespace drovan::server

#pragma once
// Failed sign-ins counted per account and per client address over a
// window: past the limit, further attempts are refused before the password
// is even checked, so guessing costs the guesser time and the service no
// password hashing. The API's login and the dashboard's sign-in share one
// throttle, so neither is a way around the other.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace drovan::server {

struct ThrottleLimits {
  int per_account = 5;       // failures per account within the window
  int per_address = 20;      // failures from one address within the window
  std::int64_t window = 15 * 60;  // seconds
};

class LoginThrottle {
 public:
  explicit LoginThrottle(ThrottleLimits limits = {}) : limits_(limits) {}

  // Seconds until a new attempt for this account from this address may be
  // made, or nothing when it may be made now.
  std::optional<std::int64_t> wait(const std::string& account, const std::string& address, std::int64_t now);
  void failed(const std::string& account, const std::string& address, std::int64_t now);
  // A correct password clears the account's count (not the address's: an
  // address that guesses at many accounts stays slowed down even when it
  // also signs in to its own).
  void succeeded(const std::string& account);

 private:
  struct Count {
    int failures = 0;
    std::int64_t window_start = 0;
  };
  std::optional<std::int64_t> blocked(std::map<std::string, Count>& counts, const std::string& key, int limit,
                                      std::int64_t now);
  void count(std::map<std::string, Count>& counts, const std::string& key, std::int64_t now);
  void forget_old(std::int64_t now);

  ThrottleLimits limits_;
  std::mutex mutex_;
  std::map<std::string, Count> accounts_;
  std::map<std::string, Count> addresses_;
  std::int64_t last_sweep_ = 0;
};

}  // namespace drovan::server

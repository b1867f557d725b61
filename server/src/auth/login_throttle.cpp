#include "auth/login_throttle.h"

namespace drovan::server {

std::optional<std::int64_t> LoginThrottle::blocked(std::map<std::string, Count>& counts, const std::string& key,
                                                   int limit, std::int64_t now) {
  auto it = counts.find(key);
  if (it == counts.end()) return std::nullopt;
  std::int64_t ends = it->second.window_start + limits_.window;
  if (now >= ends) {
    counts.erase(it);
    return std::nullopt;
  }
  if (it->second.failures < limit) return std::nullopt;
  return ends - now;
}

std::optional<std::int64_t> LoginThrottle::wait(const std::string& account, const std::string& address,
                                                std::int64_t now) {
  std::lock_guard lock(mutex_);
  std::optional<std::int64_t> a = blocked(accounts_, account, limits_.per_account, now);
  std::optional<std::int64_t> b = blocked(addresses_, address, limits_.per_address, now);
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

void LoginThrottle::count(std::map<std::string, Count>& counts, const std::string& key, std::int64_t now) {
  Count& c = counts[key];
  if (c.failures == 0 || now >= c.window_start + limits_.window) c = Count{0, now};
  ++c.failures;
}

void LoginThrottle::failed(const std::string& account, const std::string& address, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  count(accounts_, account, now);
  count(addresses_, address, now);
}

void LoginThrottle::succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
}

// Guessing at random names must not grow the maps without bound: counts
// whose window has passed are dropped, at most once a window.
void LoginThrottle::forget_old(std::int64_t now) {
  if (now - last_sweep_ < limits_.window) return;
  last_sweep_ = now;
  for (auto* counts : {&accounts_, &addresses_}) {
    for (auto it = counts->begin(); it != counts->end();) {
      if (now >= it->second.window_start + limits_.window) it = counts->erase(it);
      else ++it;
    }
  }
}

}  // namespace drovan::server

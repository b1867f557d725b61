#pragma once
// One deploy (or teardown) at a time per project name; a second one is
// refused at once instead of waiting behind the first.
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace drovan::server {

class DeployLocks {
 public:
  class Held {
   public:
    Held(DeployLocks& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
    ~Held() {
      if (owner_) owner_->release(name_);
    }
    Held(Held&& o) noexcept : owner_(o.owner_), name_(std::move(o.name_)) { o.owner_ = nullptr; }
    Held& operator=(Held&& o) noexcept {
      if (this != &o) {
        if (owner_) owner_->release(name_);
        owner_ = o.owner_;
        name_ = std::move(o.name_);
        o.owner_ = nullptr;
      }
      return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    DeployLocks* owner_;
    std::string name_;
  };

  // Nothing when the project is busy.
  std::optional<Held> try_hold(const std::string& project) {
    std::lock_guard lock(mutex_);
    if (!busy_.insert(project).second) return std::nullopt;
    return Held(*this, project);
  }

 private:
  void release(const std::string& project) {
    std::lock_guard lock(mutex_);
    busy_.erase(project);
  }

  std::mutex mutex_;
  std::set<std::string> busy_;
};

}  // namespace drovan::server

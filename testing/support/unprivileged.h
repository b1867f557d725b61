#pragma once
// Permission tests need a user that file permissions apply to. Under root,
// this drops the effective user to "nobody" for the guard's lifetime (and
// back afterwards); for any other user it does nothing. Paths the test
// needs must then be open to others (mode 0755).
namespace drovan::testing {

class Unprivileged {
 public:
  Unprivileged();
  ~Unprivileged();
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace drovan::testing

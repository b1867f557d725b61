#include "support/unprivileged.h"

#include <unistd.h>

#include <exception>
#include <stdexcept>

namespace drovan::testing {

namespace {
constexpr uid_t kNobody = 65534;
}

Unprivileged::Unprivileged() {
  if (::geteuid() != 0) return;
  if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) throw std::runtime_error("cannot drop privileges");
  dropped_ = true;
}

Unprivileged::~Unprivileged() {
  if (!dropped_) return;
  if (::seteuid(0) != 0 || ::setegid(0) != 0) std::terminate();
}

}  // namespace drovan::testing

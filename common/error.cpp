#include "common/error.h"

#include <system_error>

namespace drovan {

Error::Error(std::string message) : message_(std::move(message)) { what_ = chain(); }

Error::Error(ApiError api) : message_(api.message), api_(std::move(api)) { what_ = chain(); }

Error::Error(std::string context, const Error& cause)
    : message_(std::move(context)), cause_(std::make_shared<const Error>(cause)) {
  what_ = chain();
}

std::string Error::chain() const {
  std::string out = message_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->message_;
  }
  return out;
}

std::optional<std::uint16_t> Error::http_status() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->api_ && e->api_->status) return e->api_->status;
  }
  return std::nullopt;
}

std::optional<int> Error::os_errno() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->os_errno_) return e->os_errno_;
  }
  return std::nullopt;
}

std::string errno_text(int errnum) { return std::generic_category().message(errnum); }

Error os_error(int errnum) {
  Error e(errno_text(errnum));
  e.os_errno_ = errnum;
  return e;
}

Error os_error(std::string context, int errnum) { return Error(std::move(context), os_error(errnum)); }

}  // namespace drovan

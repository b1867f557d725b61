#pragma once
// A refusal of a request: it reaches the client as {"error": message} with
// `status`. Handlers throw it from any depth; the route wrapper answers it.
#include <stdexcept>
#include <string>

namespace drovan::server {

class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace drovan::server

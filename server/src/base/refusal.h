#pragma once
// Why the service says no to a request. The rule for passing failures up:
// a module that refuses what it was asked (bad input, a missing or foreign
// project, a limit passed) throws a Refusal with the sentence the client
// shows; anything else that goes wrong is an ordinary exception and ends as
// an internal error. Only the HTTP layer (api/) knows which status each
// kind of refusal becomes; the modules below it never speak HTTP.
#include <stdexcept>
#include <string>

namespace drovan::server {

class Refusal : public std::runtime_error {
 public:
  enum class Kind {
    invalid,          // the request or its upload is malformed or breaks a rule
    unauthorized,     // no valid session
    forbidden,        // the session's account may not touch this
    not_found,        // no such project, version, domain or file
    conflict,         // the request clashes with the current state
    too_large,        // past a size or count limit
    upstream_failed,  // a service this one asks (DNS) did not answer
  };

  Refusal(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace drovan::server

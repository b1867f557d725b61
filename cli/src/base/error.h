#pragma once
// The one failure type of the program. A command throws it; only the entry
// catches it and prints it. A failure is a message with an optional chain of
// causes ("writing /x/config.json" caused by "Permission denied"); a service
// failure carries an ApiError somewhere in that chain so that the entry can
// find its HTTP status through any number of wrappers.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace drovan {

struct ApiError {
  std::optional<std::uint16_t> status;  // absent when no answer arrived
  std::string message;
};

class Error : public std::exception {
 public:
  explicit Error(std::string message);
  explicit Error(ApiError api);
  // Wraps `cause` under a context message such as "writing " + path.
  Error(std::string context, const Error& cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const ApiError* api() const { return api_ ? &*api_ : nullptr; }

  // The message followed, for each cause in order, by ": " and its message.
  std::string chain() const;
  // The status of the first ApiError in the chain that has one.
  std::optional<std::uint16_t> http_status() const;

  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string message_;
  std::optional<ApiError> api_;
  std::shared_ptr<const Error> cause_;
  std::string what_;
};

// The operating system's description of an errno value.
Error os_error(int errnum);
// "context: <system message>" as a chain of two.
Error os_error(std::string context, int errnum);

}  // namespace drovan

#pragma once
// How failures travel, in both programs:
// - A function whose failure the caller is expected to handle (a file that
//   may be missing, a text that may not parse, a name that may be refused)
//   says so in its type: it returns std::expected<T, Error> or
//   std::optional<T>, and never throws for that failure.
// - Every other failure is thrown as drovan::Error and passes up to the one
//   place that reports it: the client's entry point, the service's request
//   layer or the service's main(). Code on the way adds what it was doing by
//   wrapping it ("writing /x/config.json" caused by "Permission denied").
// - In the service, domain modules (archives, names, accounts, storage) do
//   not know HTTP. A request they refuse is thrown as the service's refusal
//   type; only the HTTP layer turns a refusal into a status code, and any
//   other exception into a 500.
// - A broken promise inside the program (a call out of order, an index past
//   the end) is a fault, not a failure: std::logic_error, handled nowhere.
//
// Error is a message with an optional chain of causes. A failure of the
// remote service carries an ApiError somewhere in that chain, so that the
// client finds its HTTP status through any number of wrappers.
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
  // The errno value of the first failure in the chain that os_error made,
  // so that a caller can tell a full disk from other failures by more than
  // the text.
  std::optional<int> os_errno() const;

  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string message_;
  std::optional<ApiError> api_;
  std::optional<int> os_errno_;
  std::shared_ptr<const Error> cause_;
  std::string what_;

  friend Error os_error(int errnum);
};

// The operating system's text for an errno value ("Permission denied").
std::string errno_text(int errnum);
// That text as an Error that remembers `errnum`.
Error os_error(int errnum);
// "context: <system message>" as a chain of two.
Error os_error(std::string context, int errnum);

}  // namespace drovan

#pragma once
// One HTTPS connection pool (a libcurl handle) with the service client's
// fixed settings: TLS 1.2 or newer against a given root set only, redirects,
// proxies from the environment, no compression, and separate time limits for
// the response head and the body. It knows nothing of the service's API.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovan::http {

struct FilePart {
  std::string field;
  std::string file_name;
  std::string content_type;
  std::string_view data;  // must outlive the request
};

struct Request {
  std::string method = "GET";
  std::string url;                   // parsed (and percent-encoded where needed) when sent
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // sent as it is; a POST without one sends nothing
  std::optional<FilePart> file;      // a multipart form with this one part
  // Called on the calling thread, often, while the body goes out: bytes sent
  // so far and the body's size (0 while unknown). Must not throw.
  std::function<void(std::uint64_t sent, std::uint64_t total)> on_upload_progress;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, in order
  std::string body;
  // Set when the head arrived but the body could not be read whole.
  std::optional<std::string> body_error;

  // The last header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// How the time limit is counted.
enum class LimitScope {
  HeadThenBody,  // once for sending and the response head, again for the body
  WholeRequest,  // once for everything, connection to the last byte
};

struct Settings {
  std::string user_agent;
  std::chrono::milliseconds time_limit;
  std::string root_certificates;  // PEM
  LimitScope limit_scope = LimitScope::HeadThenBody;
};

class Client {
 public:
  // Throws Error "HTTP client" when libcurl cannot be set up.
  explicit Client(Settings settings);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // The answer once its head has arrived, or the innermost cause of there
  // being none (an invalid URL, name resolution, refused connection, TLS,
  // proxy, too many redirects, a redirect refused, the time limit).
  //
  // Redirects (301, 302, 303, 307, 308) are followed up to ten in a row, but
  // never from https to http, and a request that carries a body only to the
  // same scheme, host and port: the body may hold a password or a whole site.
  // The Authorization header goes only to the origin of the first request.
  std::expected<Response, std::string> perform(const Request& request);

 private:
  // One exchange without following redirects; `redirect` receives the
  // absolute target of a followable redirect, else stays empty.
  std::expected<Response, std::string> perform_once(const Request& request,
                                                    std::chrono::steady_clock::time_point started,
                                                    std::string& redirect);

  Settings settings_;
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace drovan::http

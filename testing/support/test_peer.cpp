#include "support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "support/self_signed.h"

namespace drovan::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// cpp-httplib does not hand its handlers the socket; find it by its ports.
void close_connection_of(const httplib::Request& req) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_storage local{}, remote{};
    socklen_t n = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) continue;
    n = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &n) != 0) continue;
    if (port_of(local) == req.local_port && port_of(remote) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [k, v] : req.params) r.params.emplace_back(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body = req.body;
  for (const auto& [name, file] : req.files) r.parts.push_back({file.name, file.filename, file.content_type, file.content});
  return r;
}

}  // namespace

Reply Reply::json(const nlohmann::json& body, int status) {
  Reply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

Reply Reply::raw(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::failing(Fault fault, std::string partial_body) {
  Reply r;
  r.fault = fault;
  r.body = std::move(partial_body);
  return r;
}

Reply Reply::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

struct TestPeer::State {
  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  std::string certificate_pem;
  int port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Reply> routes;
  std::vector<RecordedRequest> requests;

  void wait_until_stopping() {
    std::unique_lock lock(mutex);
    stopping_cv.wait(lock, [&] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    {
      std::lock_guard lock(mutex);
      requests.push_back(record(req));
      auto it = routes.find({req.method, req.path});
      if (it != routes.end()) {
        reply = it->second;
      } else {
        reply = Reply::json({{"error", "no route for " + req.method + " " + req.path}}, 404);
      }
    }
    switch (reply.fault) {
      case Reply::Fault::CloseConnection:
        close_connection_of(req);
        return;
      case Reply::Fault::NoAnswer:
        wait_until_stopping();
        res.status = 503;
        return;
      case Reply::Fault::StallBody:
        res.status = reply.status;
        res.set_chunked_content_provider(reply.content_type, [this, partial = reply.body](std::size_t offset,
                                                                                           httplib::DataSink& sink) {
          if (offset == 0 && !partial.empty()) {
            sink.write(partial.data(), partial.size());
            return true;
          }
          wait_until_stopping();
          return false;
        });
        return;
      case Reply::Fault::None:
        break;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type);
  }
};

TestPeer::TestPeer(Transport transport) : state_(std::make_unique<State>()) {
  // A client that hangs up early must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (transport == Transport::SelfSignedTls) {
    SelfSigned tls = make_self_signed_certificate();
    state_->server = std::make_unique<httplib::SSLServer>(tls.certificate.get(), tls.key.get());
    state_->certificate_pem = tls.certificate_pem;
    state_->scheme = "https";
  } else {
    state_->server = std::make_unique<httplib::Server>();
    state_->scheme = "http";
  }
  httplib::Server& s = *state_->server;
  if (!s.is_valid()) throw std::runtime_error("test peer: server could not be set up");
  s.set_keep_alive_timeout(1);
  auto handler = [state = state_.get()](const httplib::Request& req, httplib::Response& res) { state->handle(req, res); };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Patch(".*", handler);
  s.Delete(".*", handler);
  state_->port = s.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("test peer: no port to listen on");
  state_->thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestPeer::~TestPeer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stopping_cv.notify_all();
  state_->server->stop();
  state_->thread.join();
}

std::string TestPeer::url() const { return state_->scheme + "://127.0.0.1:" + std::to_string(state_->port); }

const std::string& TestPeer::certificate_pem() const { return state_->certificate_pem; }

TestPeer& TestPeer::on(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->routes.insert_or_assign({std::move(method), std::move(path)}, std::move(reply));
  return *this;
}

std::vector<RecordedRequest> TestPeer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

RecordedRequest TestPeer::last_request() const {
  std::lock_guard lock(state_->mutex);
  if (state_->requests.empty()) throw std::runtime_error("the test peer received no request");
  return state_->requests.back();
}

}  // namespace drovan::testing

#pragma once
// A stand-in for the hosting service: an HTTP (or HTTPS) server on
// 127.0.0.1 with a port of its own, started in-process by a test. Each test
// scripts the answers of the routes it needs and reads back every request the
// peer received.
//
//   TestPeer peer;
//   peer.on("POST", "/api/auth/login", Reply::json({{"token", "t"}, {"user", {{"email", "a@b.c"}}}}));
//   ... run the client against peer.url() ...
//   EXPECT_EQ(peer.last_request().body, R"({"email":"a@b.c","password":"pw"})");
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace drovan::testing {

struct Reply {
  // What the peer does instead of answering normally.
  enum class Fault {
    None,
    CloseConnection,  // closes the connection before writing anything
    NoAnswer,         // never answers (until the peer is destroyed)
    StallBody,        // sends the head and `body`, then never finishes
  };

  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  Fault fault = Fault::None;

  static Reply json(const nlohmann::json& body, int status = 200);
  // Any body, sent exactly as given.
  static Reply raw(int status, std::string body, std::string content_type = "text/plain");
  static Reply failing(Fault fault, std::string partial_body = {});
  Reply with_header(std::string name, std::string value) &&;
};

struct RecordedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded, without the query
  std::string target;  // exactly as sent: path and query
  std::vector<std::pair<std::string, std::string>> params;   // the query, decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::vector<RecordedPart> parts;  // of a multipart form

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

class TestPeer {
 public:
  enum class Transport {
    Http,
    SelfSignedTls,  // HTTPS with a certificate made up for this peer
  };

  explicit TestPeer(Transport transport = Transport::Http);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  // "http://127.0.0.1:<port>" (https for TLS), no trailing slash.
  std::string url() const;
  // The TLS certificate in PEM (TLS peers only).
  const std::string& certificate_pem() const;

  // Answers every `method` request for `path` (decoded, without the query)
  // with `reply`; a later call for the same route replaces the answer.
  // Unscripted routes get 404 with {"error": "no route for <method> <path>"}.
  TestPeer& on(std::string method, std::string path, Reply reply);

  std::vector<RecordedRequest> requests() const;
  // The most recent request; fails the test when there was none.
  RecordedRequest last_request() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace drovan::testing

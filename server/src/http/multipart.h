#pragma once
// A multipart/form-data body parsed as it arrives. Bytes may come in pieces
// of any size, down to one: the parser keeps the few bytes that might start
// a boundary until the next piece decides, so what it reports never depends
// on how the body was split.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drovan::server::http {

// The boundary named by a "multipart/form-data; boundary=…" content type,
// or nothing for any other type.
std::optional<std::string> form_boundary(std::string_view content_type);

class MultipartParser {
 public:
  struct Part {
    std::string name;
    std::string filename;
  };
  // Each part starts with on_part; its bytes then go to on_data, in order.
  MultipartParser(std::string boundary, std::function<void(const Part&)> on_part,
                  std::function<void(const char*, std::size_t)> on_data);

  // False once the body is malformed; the parser then ignores the rest.
  bool feed(const char* data, std::size_t n);
  // True when the closing boundary has been seen.
  bool done() const { return state_ == State::Epilogue; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State { Preamble, AfterBoundary, Headers, Data, Epilogue, Failed };
  void run();
  bool parse_headers(std::string_view block);

  std::string delimiter_;  // "\r\n--" + boundary
  std::function<void(const Part&)> on_part_;
  std::function<void(const char*, std::size_t)> on_data_;
  State state_ = State::Preamble;
  std::string pending_;  // bytes not yet decided
};

}  // namespace drovan::server::http

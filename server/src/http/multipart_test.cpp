#include "http/multipart.h"

#include <gtest/gtest.h>

namespace drovan::server::http {
namespace {

struct Parsed {
  std::string parts;  // "name/filename=data" for each part, ";" after each finished one
  bool done = false;
  bool failed = false;
};

// Feeds `body` in pieces of `piece` bytes.
Parsed parse(const std::string& boundary, const std::string& body, std::size_t piece) {
  Parsed out;
  MultipartParser p(
      boundary,
      [&](const MultipartParser::Part& part) {
        if (!out.parts.empty()) out.parts += ";";
        out.parts += part.name + "/" + part.filename + "=";
      },
      [&](const char* d, std::size_t n) { out.parts.append(d, n); });
  for (std::size_t i = 0; i < body.size(); i += piece) p.feed(body.data() + i, std::min(piece, body.size() - i));
  out.done = p.done();
  out.failed = p.failed();
  if (out.done) out.parts += ";";
  return out;
}

TEST(MultipartParser, GivesTheSameResultHoweverTheBodyIsSplit) {
  struct Case {
    const char* what;
    std::string body;
    std::string parts;
    bool done;
    bool failed;
  };
  const std::string file_part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"deploy.zip\"\r\n"
                                "Content-Type: application/zip\r\n\r\n";
  // Data that holds near-misses of the delimiter.
  const std::string tricky = "PK\r\n--XyY\r\n-\r\n--X\r\r\n--Xy\r\n";
  std::vector<Case> cases = {
      {"one file part", file_part + tricky + "\r\n--XyZ--\r\n", "file/deploy.zip=" + tricky + ";", true, false},
      {"preamble, a field, then the file",
       "ignored\r\n--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nvalue\r\n" + file_part +
           "zip\r\n--XyZ--\r\nepilogue",
       "a/=value;file/deploy.zip=zip;", true, false},
      {"empty data and blanks after the boundary", "--XyZ  \r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n"
                                                   "\r\n--XyZ--",
       "e/=;", true, false},
      // What might start a boundary is held back until the body goes on.
      {"cut short", file_part + "zip data", "file/deploy.zip=zi", false, false},
      {"no blank line after the boundary", "--XyZjunk\r\n\r\n", "", false, true},
      {"a part that is not form data", "--XyZ\r\nContent-Disposition: attachment\r\n\r\nx\r\n--XyZ--", "", false,
       true},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.body.size(); ++piece) {
      Parsed got = parse("XyZ", c.body, piece);
      EXPECT_EQ(got.parts, c.parts) << c.what << ", pieces of " << piece;
      EXPECT_EQ(got.done, c.done) << c.what << ", pieces of " << piece;
      EXPECT_EQ(got.failed, c.failed) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(MultipartParser, FindsTheBoundaryInTheContentType) {
  EXPECT_EQ(form_boundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(form_boundary("Multipart/Form-Data;boundary=\"a b;c\""), "a b;c");
  EXPECT_EQ(form_boundary("multipart/form-data; charset=utf-8; boundary=x1"), "x1");
  EXPECT_EQ(form_boundary("multipart/form-data"), std::nullopt);
  EXPECT_EQ(form_boundary("multipart/form-data; boundary="), std::nullopt);
  EXPECT_EQ(form_boundary("application/json"), std::nullopt);
}

}  // namespace
}  // namespace drovan::server::http

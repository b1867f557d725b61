#pragma once
// A drovan service inside the test process, on a free port with a fresh
// data folder and small limits, plus a client that speaks to it the way
// the drovan client does (JSON, bearer token, multipart "deploy.zip") and to
// its sites by Host header.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/service.h"
#include "support/temp_dir.h"

namespace drovan::server::testing {

using json = nlohmann::json;

struct Reply {
  int status = -1;  // -1: no answer
  std::string body;
  httplib::Headers headers;

  json doc() const { return json::parse(body); }
  // The "error" member of a failure, or "" when there is none.
  std::string error() const;
  std::string header(const std::string& name) const;
};

class TestService {
 public:
  // Small limits (2 MiB uploads, 4 MiB unpacked, 50 files, 30 versions) and
  // a cheap password hash; `adjust` may change the options before start.
  explicit TestService(const std::function<void(ServiceOptions&)>& adjust = {});
  ~TestService();

  const std::string& url() const { return service_->base_url(); }
  int port() const;
  const std::filesystem::path& data_dir() const { return data_.path(); }
  // Stops and starts again on the same data folder (and the same port).
  void restart();
  void stop();

  Reply get(const std::string& path, const std::string& token = "", const httplib::Headers& headers = {});
  Reply post(const std::string& path, const json& body, const std::string& token = "");
  Reply post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                 const std::string& token = "");
  Reply del(const std::string& path, const std::string& token = "");
  Reply deploy(const std::string& token, const std::string& project, const std::string& archive);

  // GET (or HEAD) of a path on http://PROJECT.localhost:PORT.
  Reply site(const std::string& host_or_project, const std::string& path, const httplib::Headers& headers = {},
             const std::string& method = "GET");

  // A new account; returns its token.
  std::string signup(const std::string& email, const std::string& password = "correct horse");

 private:
  std::unique_ptr<httplib::Client> client() const;

  drovan::testing::TempDir data_;
  ServiceOptions options_;
  std::unique_ptr<Service> service_;
};

}  // namespace drovan::server::testing

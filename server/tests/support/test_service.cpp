#include "support/test_service.h"

#include <stdexcept>

namespace drovan::server::testing {

namespace {

Reply to_reply(const httplib::Result& r) {
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  return out;
}

httplib::Headers with_token(httplib::Headers h, const std::string& token) {
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

}  // namespace

std::string Reply::error() const {
  json d = json::parse(body, nullptr, false);
  if (d.is_object() && d.contains("error") && d["error"].is_string()) return d["error"].get<std::string>();
  return "";
}

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

TestService::TestService(const std::function<void(ServiceOptions&)>& adjust) {
  options_.port = 0;
  options_.data_dir = data_.path() / "data";
  options_.limits.max_upload_bytes = 2 << 20;
  options_.limits.max_unpacked_bytes = 4 << 20;
  options_.limits.max_files = 50;
  options_.password_cost = ScryptCost{10, 8, 1};
  options_.threads = 8;
  options_.log_requests = false;
  options_.log_deploys = false;
  if (adjust) adjust(options_);
  service_ = std::make_unique<Service>(options_);
  service_->start();
  options_.port = port();  // a restart comes back on the same port
}

TestService::~TestService() { stop(); }

int TestService::port() const { return std::stoi(url().substr(url().rfind(':') + 1)); }

void TestService::stop() {
  if (service_) service_->stop();
}

void TestService::restart() {
  service_.reset();
  service_ = std::make_unique<Service>(options_);
  service_->start();
}

std::unique_ptr<httplib::Client> TestService::client() const {
  auto c = std::make_unique<httplib::Client>(url());
  c->set_read_timeout(60);
  c->set_write_timeout(60);
  return c;
}

Reply TestService::get(const std::string& path, const std::string& token, const httplib::Headers& headers) {
  return to_reply(client()->Get(path.c_str(), with_token(headers, token)));
}

Reply TestService::post(const std::string& path, const json& body, const std::string& token) {
  return post_raw(path, body.dump(), "application/json", token);
}

Reply TestService::post_raw(const std::string& path, const std::string& body, const std::string& content_type,
                            const std::string& token) {
  return to_reply(client()->Post(path.c_str(), with_token({}, token), body, content_type.c_str()));
}

Reply TestService::del(const std::string& path, const std::string& token) {
  return to_reply(client()->Delete(path.c_str(), with_token({}, token)));
}

Reply TestService::deploy(const std::string& token, const std::string& project, const std::string& archive) {
  httplib::MultipartFormDataItems items{{"file", archive, "deploy.zip", "application/zip"}};
  return to_reply(client()->Post(("/api/deploy/" + project).c_str(), with_token({}, token), items));
}

Reply TestService::site(const std::string& host_or_project, const std::string& path, const httplib::Headers& headers,
                        const std::string& method) {
  std::string host = host_or_project.find('.') == std::string::npos ? host_or_project + ".localhost" : host_or_project;
  httplib::Headers h = headers;
  h.emplace("Host", host + ":" + std::to_string(port()));
  auto c = client();
  if (method == "HEAD") return to_reply(c->Head(path.c_str(), h));
  return to_reply(c->Get(path.c_str(), h));
}

std::string TestService::signup(const std::string& email, const std::string& password) {
  Reply r = post("/api/auth/register", json{{"email", email}, {"password", password}});
  if (r.status != 201) throw std::runtime_error("signup failed: " + r.body);
  return r.doc()["token"].get<std::string>();
}

}  // namespace drovan::server::testing

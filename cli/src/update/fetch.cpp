#include "update/fetch.h"

#include <chrono>

#include "api/root_certificates.h"
#include "base/addresses.h"
#include "common/error.h"

namespace drovan::update {
namespace {

// HTTP/2 answers carry no reason phrase, so the standard one is named.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace

Fetcher::Fetcher()
    : client_(http::Settings{std::string(kUserAgent), std::chrono::seconds(300),
                             std::string(embedded::root_certificates()), http::LimitScope::WholeRequest}) {}

std::string Fetcher::fetch(const std::string& url) {
  auto response = client_.perform(http::Request{"GET", url, {}, std::nullopt, std::nullopt});
  if (!response) throw Error("downloading " + url, Error(response.error()));
  if (response->status < 200 || response->status > 299) {
    std::string message = "downloading " + url + ": HTTP " + std::to_string(response->status);
    if (auto reason = reason_phrase(response->status); !reason.empty()) message += " " + std::string(reason);
    throw Error(message);
  }
  if (response->body_error) throw Error(*response->body_error);
  return std::move(response->body);
}

}  // namespace drovan::update

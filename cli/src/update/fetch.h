#pragma once
// The updater's downloads: plain GETs held whole in memory, under one time
// limit each, without the service's login.
#include <string>

#include "api/http.h"

namespace drovan::update {

class Fetcher {
 public:
  Fetcher();
  // The whole body of a 2xx answer. Failures: "downloading <url>" caused by
  // the transfer's error; "downloading <url>: HTTP <status> <reason>"; or the
  // transfer's own error when the body broke off.
  std::string fetch(const std::string& url);

 private:
  http::Client client_;
};

}  // namespace drovan::update

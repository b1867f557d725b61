#pragma once
// Serves a project's live version to browsers: a folder answers with its
// index.html (a folder named without its final "/" is redirected to it),
// a missing path falls back to 200.html (single-page apps) or else to
// 404.html with status 404. Every file carries its content type and a
// strong ETag (from its SHA-256); If-None-Match answers 304. The version is
// looked up once per request, so a request sees one version whole even
// while another is being published.
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/message.h"

#include "storage/site_files.h"
#include "site/site_index.h"
#include "storage/store.h"

namespace drovan::server {

class SiteServer {
 public:
  SiteServer(Store& store, const SiteFiles& files) : store_(store), files_(files), indexes_(files) {}

  void serve(const http::Request& req, http::Response& res, const std::string& project);
  // The answer for a host that names no deployed project.
  static void no_such_site(http::Response& res, const std::string& name);

 private:
  // The project's row, from the database only when something was written
  // since it was last read: sites are asked far more often than changed.
  std::optional<ProjectRow> live_project(const std::string& name);

  struct Known {
    std::int64_t write_count;
    std::optional<ProjectRow> row;
  };
  std::mutex known_mutex_;
  std::unordered_map<std::string, Known> known_;
  Store& store_;
  const SiteFiles& files_;
  SiteIndexCache indexes_;
};

}  // namespace drovan::server

#include "site/site_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/file_body.h"
#include "base/text.h"
#include "site/content_types.h"

namespace drovan::server {

namespace {

constexpr std::uint64_t kInlineLimit = 1 << 20;  // larger files are streamed

void plain_page(http::Response& res, int status, const std::string& title, const std::string& text) {
  res.status = status;
  res.set_header("Cache-Control", "no-cache");
  res.set_content("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
                      "</title></head>\n<body><h1>" + html_escape(title) + "</h1><p>" + html_escape(text) +
                      "</p></body></html>\n",
                  "text/html; charset=utf-8");
}

// The path's parts without empty ones; nothing when a part is "..", which
// no deployed file can have.
std::optional<std::string> relative_path(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (part.find('\0') != std::string::npos) return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out.push_back('/');
      out += part;
    }
    start = end + 1;
  }
  return out;
}

std::string etag_of(const ManifestEntry& e) { return "\"" + e.sha256.substr(0, 32) + "\""; }

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  std::size_t start = 0;
  while (start < if_none_match.size()) {
    std::size_t end = if_none_match.find(',', start);
    if (end == std::string::npos) end = if_none_match.size();
    std::string tag = if_none_match.substr(start, end - start);
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    if (tag.starts_with("W/")) tag.erase(0, 2);
    if (tag == "*" || tag == etag) return true;
    start = end + 1;
  }
  return false;
}

// False when the file is gone (its version was removed meanwhile).
bool send_file(const http::Request& req, http::Response& res, const fsys::path& web_dir,
               const ManifestEntry& entry, int status) {
  Fd fd(::open((web_dir / entry.path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  std::string etag = etag_of(entry);
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  std::string type = content_type_for(entry.path);
  if (status == 200 && req.has_header("If-None-Match") && etag_matches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return true;
  }
  res.status = status;
  if (entry.size <= kInlineLimit) {
    std::string body(entry.size, '\0');
    ssize_t n = ::pread(fd.get(), body.data(), body.size(), 0);
    if (n != static_cast<ssize_t>(body.size())) return false;
    res.set_content(body, type);
    return true;
  }
  stream_file(res, std::move(fd), entry.size, type);
  return true;
}

}  // namespace

void SiteServer::no_such_site(http::Response& res, const std::string& name) {
  plain_page(res, 404, "No site here", "Nothing is deployed as " + name + " on this Drovan service.");
}

std::optional<ProjectRow> SiteServer::live_project(const std::string& name) {
  std::int64_t written = store_.write_count();
  {
    std::lock_guard lock(known_mutex_);
    auto it = known_.find(name);
    if (it != known_.end() && it->second.write_count == written) return it->second.row;
  }
  std::optional<ProjectRow> row = store_.find_project(name);
  std::lock_guard lock(known_mutex_);
  if (known_.size() >= 4096) known_.clear();  // names asked for by anyone: keep it bounded
  known_[name] = Known{written, row};
  return row;
}

void SiteServer::serve(const http::Request& req, http::Response& res, const std::string& project) {
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    plain_page(res, 405, "Method not allowed", "Sites answer GET and HEAD only.");
    return;
  }
  std::optional<ProjectRow> row = live_project(project);
  if (!row || !row->active_version) return no_such_site(res, project);
  std::int64_t version = *row->active_version;
  std::shared_ptr<const SiteIndex> index = indexes_.get(row->id, version);
  if (!index) return no_such_site(res, project);
  fsys::path web = files_.web_dir(row->id, version);

  std::optional<std::string> rel = relative_path(req.path);
  if (!rel) return plain_page(res, 400, "Bad request", "The path is not valid.");
  bool ends_with_slash = !req.path.empty() && req.path.back() == '/';

  if (const ManifestEntry* f = index->find(*rel); f && !ends_with_slash) {
    if (send_file(req, res, web, *f, 200)) return;
    return no_such_site(res, project);
  }
  if (index->folders.count(*rel)) {
    if (!ends_with_slash && !rel->empty()) {
      std::string target = req.target;
      std::size_t q = target.find('?');
      std::string path = target.substr(0, q);
      // One leading "/" only: "//host/x" would send the browser elsewhere.
      path.erase(0, path.find_first_not_of('/'));
      std::string location = "/" + path + "/" + (q == std::string::npos ? "" : target.substr(q));
      res.status = 301;
      res.set_header("Location", location);
      return;
    }
    std::string index_html = rel->empty() ? "index.html" : *rel + "/index.html";
    if (const ManifestEntry* f = index->find(index_html)) {
      if (send_file(req, res, web, *f, 200)) return;
      return no_such_site(res, project);
    }
  }
  if (const ManifestEntry* f = index->find("200.html")) {
    if (send_file(req, res, web, *f, 200)) return;
  } else if (const ManifestEntry* f = index->find("404.html")) {
    if (send_file(req, res, web, *f, 404)) return;
  }
  plain_page(res, 404, "Not found", "There is no page at this address.");
}

}  // namespace drovan::server

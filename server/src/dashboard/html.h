#pragma once
// How the dashboard writes HTML: every value that comes from an account, a
// project, a file name, a service message or the request goes through
// esc(); pages are the embedded shell (assets/layout.html) filled in once,
// and every answer carries the headers that keep a browser from running,
// framing or sniffing anything the dashboard did not mean.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/message.h"

namespace drovan::server::dashboard {

// Text made safe for HTML element content and quoted attribute values
// (html_escape, by the short name the page templates use).
inline std::string esc(std::string_view text) { return html_escape(text); }
// "2025-03-04 16:05 UTC" inside a <time> element.
std::string time_html(std::int64_t unix_seconds);

struct PageShell {
  std::string title;
  std::string header;  // the account's part of the header (already HTML)
  std::string main;    // already HTML
  std::string footer;  // already HTML
};

// The whole page: the embedded shell with its parts put in.
std::string render_page(const PageShell& page);

// Content-Security-Policy (own files only, no inline script), no framing,
// no sniffing, no referrer to other sites, no caching of pages that may
// show keys.
void add_security_headers(http::Response& res);
void send_html(http::Response& res, int status, std::string html);
// 303 to a path of the dashboard.
void redirect(http::Response& res, const std::string& location);

}  // namespace drovan::server::dashboard

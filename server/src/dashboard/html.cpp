#include "dashboard/html.h"

#include <stdexcept>

#include "base/clock.h"
#include "dashboard/assets.h"

namespace drovan::server::dashboard {

std::string time_html(std::int64_t unix_seconds) {
  return "<time datetime=\"" + esc(rfc3339(unix_seconds)) + "\">" + utc_text(unix_seconds, "%Y-%m-%d %H:%M UTC") +
         "</time>";
}

std::string render_page(const PageShell& page) {
  std::optional<std::string_view> shell = asset("layout.html");
  if (!shell) throw std::logic_error("the dashboard's layout.html is not built in");
  // One pass over the shell: what is put in is never searched for
  // placeholders itself.
  std::string out;
  std::string_view rest = *shell;
  while (!rest.empty()) {
    std::size_t open = rest.find("{{");
    if (open == std::string_view::npos) break;
    std::size_t close = rest.find("}}", open);
    if (close == std::string_view::npos) break;
    out.append(rest.substr(0, open));
    std::string_view name = rest.substr(open + 2, close - open - 2);
    if (name == "title") out += esc(page.title);
    else if (name == "header") out += page.header;
    else if (name == "main") out += page.main;
    else if (name == "footer") out += page.footer;
    rest.remove_prefix(close + 2);
  }
  out.append(rest);
  return out;
}

void add_security_headers(http::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "same-origin");
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cache-Control", "no-store");
}

void send_html(http::Response& res, int status, std::string html) {
  res.status = status;
  add_security_headers(res);
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

void redirect(http::Response& res, const std::string& location) {
  res.status = 303;
  add_security_headers(res);
  res.set_header("Location", location);
  res.set_content("", "");
}

}  // namespace drovan::server::dashboard

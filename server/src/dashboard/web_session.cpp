#include "dashboard/web_session.h"

#include "auth/session_tokens.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/text.h"

namespace drovan::server::dashboard {

namespace {

// "scheme://host[:port]" of an absolute URL, or "" when it has none.
std::string origin_of_url(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "";
  std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  return ascii_lower(url.substr(0, host_end));
}

}  // namespace

std::optional<std::string> cookie(const http::Request& req, std::string_view name) {
  auto [from, to] = req.headers.equal_range("Cookie");
  for (auto it = from; it != to; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      std::size_t semi = rest.find(';');
      std::string_view pair = trim_blanks(rest.substr(0, semi));
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && trim_blanks(pair.substr(0, eq)) == name) return std::string(trim_blanks(pair.substr(eq + 1)));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

std::string cookie_header(std::string_view name, std::string_view value, std::int64_t max_age,
                          std::string_view same_site, bool secure) {
  std::string out = std::string(name) + "=" + std::string(value) + "; Path=/; Max-Age=" + std::to_string(max_age) +
                    "; HttpOnly; SameSite=" + std::string(same_site);
  if (secure) out += "; Secure";
  return out;
}

bool over_https(const http::Request& req) { return ascii_lower(trim_blanks(req.get_header_value("X-Forwarded-Proto"))) == "https"; }

bool from_own_page(const http::Request& req) {
  std::string host = ascii_lower(trim_blanks(req.get_header_value("Host")));
  if (host.empty()) return false;
  std::string own = (over_https(req) ? "https://" : "http://") + host;
  if (req.has_header("Origin")) return ascii_lower(trim_blanks(req.get_header_value("Origin"))) == own;
  return origin_of_url(trim_blanks(req.get_header_value("Referer"))) == own;
}

std::string form_token(std::string_view secret) { return base64url(hmac_sha256(secret, "drovan dashboard form")); }

bool form_token_matches(std::string_view secret, std::string_view token) {
  return !secret.empty() && constant_time_equal(form_token(secret), token);
}

std::string WebSessions::open(const User& user) {
  std::string secret = "drovan_web_" + base64url(random_bytes(32));
  std::int64_t now = unix_now();
  store_.add_browser_session(session_token_hash(secret), user.id, now, now - kSessionLifetime);
  return secret;
}

std::optional<WebSession> WebSessions::find(const http::Request& req) {
  std::optional<std::string> secret = cookie(req, kSessionCookie);
  if (!secret || secret->empty()) return std::nullopt;
  std::string hash = session_token_hash(*secret);
  std::optional<SessionRow> row = store_.browser_session_user(hash, unix_now() - kSessionLifetime);
  if (!row || !constant_time_equal(row->token_hash, hash)) return std::nullopt;
  return WebSession{row->user, *secret};
}

void WebSessions::close(const std::string& secret) { store_.delete_browser_session(session_token_hash(secret)); }

}  // namespace drovan::server::dashboard

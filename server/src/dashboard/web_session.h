#pragma once
// What keeps the dashboard's browser sessions safe: a session cookie of its
// own (never an API token, so neither opens the other's door), the form
// token that every state-changing form carries, and the check that a form
// was sent from one of the dashboard's own pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"

#include "storage/store.h"

namespace drovan::server::dashboard {

// The signed-in browser's session; HttpOnly, SameSite=Lax, Path=/.
inline constexpr std::string_view kSessionCookie = "drovan_session";
// A signed-out browser's secret, so that the sign-in and sign-up forms
// carry a form token too; SameSite=Strict.
inline constexpr std::string_view kFormCookie = "drovan_form";
// A session ends this long after sign-in, whatever happens meanwhile.
inline constexpr std::int64_t kSessionLifetime = 12 * 3600;

// The value of a cookie the request carries, or nothing.
std::optional<std::string> cookie(const http::Request& req, std::string_view name);
// A Set-Cookie value; `max_age` 0 removes the cookie.
std::string cookie_header(std::string_view name, std::string_view value, std::int64_t max_age,
                          std::string_view same_site, bool secure);

// Whether the browser reached the service over https (a TLS proxy in front
// of it says so); cookies are then Secure.
bool over_https(const http::Request& req);
// Whether a form was sent from a page of this same origin: its Origin (or,
// when a browser sent none, its Referer) names the scheme and host the
// request was sent to. Anything else, "null" included, is another site.
bool from_own_page(const http::Request& req);

// The token a form carries for a secret (the session's, or the signed-out
// browser's form cookie): derived from it, so nothing more is stored and a
// page of another site, which cannot read the cookie, cannot make one.
std::string form_token(std::string_view secret);
bool form_token_matches(std::string_view secret, std::string_view token);

struct WebSession {
  User user;
  std::string secret;  // the cookie's value
};

class WebSessions {
 public:
  explicit WebSessions(Store& store) : store_(store) {}
  // A new session for the account; returns the cookie's value.
  std::string open(const User& user);
  // The session of the request's cookie, while it lasts.
  std::optional<WebSession> find(const http::Request& req);
  void close(const std::string& secret);

 private:
  Store& store_;
};

}  // namespace drovan::server::dashboard

#include "storage/store.h"

namespace drovan::server {

std::optional<User> Store::create_user(const std::string& email, const std::string& email_key,
                                       const std::string& password_hash, std::int64_t now) {
  return db_.with([&](sqlite3* db) -> std::optional<User> {
    Statement st(db,
                 "INSERT INTO users (email, email_key, password_hash, created_at) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (email_key) DO NOTHING");
    st.bind(1, email).bind(2, email_key).bind(3, password_hash).bind(4, now).run();
    if (changes(db) == 0) return std::nullopt;
    return User{last_insert_id(db), email, "user"};
  });
}

std::optional<UserWithHash> Store::find_user(const std::string& email_key) {
  return db_.with([&](sqlite3* db) -> std::optional<UserWithHash> {
    Statement st(db, "SELECT id, email, role, password_hash FROM users WHERE email_key = ?");
    st.bind(1, email_key);
    if (!st.step()) return std::nullopt;
    return UserWithHash{User{st.integer(0), st.text(1), st.text(2)}, st.text(3)};
  });
}

// The API's sessions and the dashboard's live in two tables of one shape;
// `table` is one of those two names, never outside input.
namespace {

void insert_session(sqlite3* db, const std::string& table, const std::string& token_hash, std::int64_t user_id,
                    std::int64_t now) {
  Statement(db, "INSERT INTO " + table + " (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bind_blob(1, token_hash)
      .bind(2, user_id)
      .bind(3, now)
      .run();
}

std::optional<SessionRow> find_session(sqlite3* db, const std::string& table, const std::string& token_hash,
                                       std::int64_t created_after) {
  Statement st(db, "SELECT u.id, u.email, u.role, s.token_hash FROM " + table +
                       " s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ? AND s.created_at > ?");
  st.bind_blob(1, token_hash).bind(2, created_after);
  if (!st.step()) return std::nullopt;
  return SessionRow{User{st.integer(0), st.text(1), st.text(2)}, st.blob(3)};
}

void remove_session(sqlite3* db, const std::string& table, const std::string& token_hash) {
  Statement(db, "DELETE FROM " + table + " WHERE token_hash = ?").bind_blob(1, token_hash).run();
}

}  // namespace

void Store::add_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) {
  db_.with([&](sqlite3* db) { insert_session(db, "sessions", token_hash, user_id, now); });
}

std::optional<SessionRow> Store::session_user(const std::string& token_hash, std::int64_t created_after) {
  return db_.with([&](sqlite3* db) { return find_session(db, "sessions", token_hash, created_after); });
}

void Store::delete_session(const std::string& token_hash) {
  db_.with([&](sqlite3* db) { remove_session(db, "sessions", token_hash); });
}

void Store::add_browser_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                                std::int64_t expired_before) {
  db_.with([&](sqlite3* db) {
    Statement(db, "DELETE FROM browser_sessions WHERE created_at <= ?").bind(1, expired_before).run();
    insert_session(db, "browser_sessions", token_hash, user_id, now);
  });
}

std::optional<SessionRow> Store::browser_session_user(const std::string& token_hash, std::int64_t created_after) {
  return db_.with([&](sqlite3* db) { return find_session(db, "browser_sessions", token_hash, created_after); });
}

void Store::delete_browser_session(const std::string& token_hash) {
  db_.with([&](sqlite3* db) { remove_session(db, "browser_sessions", token_hash); });
}

}  // namespace drovan::server

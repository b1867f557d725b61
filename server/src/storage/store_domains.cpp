#include "storage/store.h"

namespace drovan::server {

namespace {

constexpr const char* kDomainColumns = "domain, project_id, txt_value, verified_at, created_at";

DomainRow read_domain(const Statement& st) {
  return DomainRow{st.text(0), st.integer(1), st.text(2), st.optional_integer(3), st.integer(4)};
}

}  // namespace

std::vector<DomainRow> Store::list_domains(std::int64_t project_id) {
  return db_.with([&](sqlite3* db) {
    Statement st(db, std::string("SELECT ") + kDomainColumns + " FROM domains WHERE project_id = ? ORDER BY domain");
    st.bind(1, project_id);
    std::vector<DomainRow> out;
    while (st.step()) out.push_back(read_domain(st));
    return out;
  });
}

std::optional<DomainRow> Store::find_domain(const std::string& domain) {
  return db_.with([&](sqlite3* db) -> std::optional<DomainRow> {
    Statement st(db, std::string("SELECT ") + kDomainColumns + " FROM domains WHERE domain = ?");
    st.bind(1, domain);
    if (!st.step()) return std::nullopt;
    return read_domain(st);
  });
}

bool Store::add_domain(const DomainRow& d) {
  return db_.with([&](sqlite3* db) {
    Statement(db, std::string("INSERT INTO domains (") + kDomainColumns +
                      ") VALUES (?, ?, ?, ?, ?) ON CONFLICT (domain) DO NOTHING")
        .bind(1, d.domain)
        .bind(2, d.project_id)
        .bind(3, d.txt_value)
        .bind(4, d.verified_at)
        .bind(5, d.created_at)
        .run();
    return changes(db) == 1;
  });
}

void Store::mark_verified(const std::string& domain, std::int64_t now) {
  db_.with([&](sqlite3* db) {
    Statement(db, "UPDATE domains SET verified_at = ? WHERE domain = ? AND verified_at IS NULL")
        .bind(1, now)
        .bind(2, domain)
        .run();
  });
}

bool Store::remove_domain(std::int64_t project_id, const std::string& domain) {
  return db_.with([&](sqlite3* db) {
    Statement(db, "DELETE FROM domains WHERE project_id = ? AND domain = ?").bind(1, project_id).bind(2, domain).run();
    return changes(db) == 1;
  });
}

std::optional<std::string> Store::project_for_domain(const std::string& domain) {
  return db_.with([&](sqlite3* db) -> std::optional<std::string> {
    Statement st(db,
                 "SELECT p.name FROM domains d JOIN projects p ON p.id = d.project_id "
                 "WHERE d.domain = ? AND d.verified_at IS NOT NULL");
    st.bind(1, domain);
    if (!st.step()) return std::nullopt;
    return st.text(0);
  });
}

}  // namespace drovan::server

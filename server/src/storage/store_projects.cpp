#include "storage/store.h"

namespace drovan::server {

namespace {

constexpr const char* kProjectColumns =
    "id, name, owner_id, active_version, anon_key, service_key, created_at";
constexpr const char* kDeploymentColumns = "version, file_count, byte_count, has_source, digest, created_at";

ProjectRow read_project(const Statement& st, int first = 0) {
  return ProjectRow{st.integer(first),     st.text(first + 1), st.integer(first + 2),
                    st.optional_integer(first + 3), st.text(first + 4), st.text(first + 5),
                    st.integer(first + 6)};
}

DeploymentRow read_deployment(const Statement& st, int first = 0) {
  return DeploymentRow{st.integer(first),     st.integer(first + 1), st.integer(first + 2),
                       st.integer(first + 3) != 0, st.text(first + 4), st.integer(first + 5)};
}

std::optional<ProjectRow> project_by_name(sqlite3* db, const std::string& name) {
  Statement st(db, std::string("SELECT ") + kProjectColumns + " FROM projects WHERE name = ?");
  st.bind(1, name);
  if (!st.step()) return std::nullopt;
  return read_project(st);
}

std::vector<std::int64_t> versions_of(sqlite3* db, std::int64_t project_id) {
  Statement st(db, "SELECT version FROM deployments WHERE project_id = ? ORDER BY version");
  st.bind(1, project_id);
  std::vector<std::int64_t> out;
  while (st.step()) out.push_back(st.integer(0));
  return out;
}

}  // namespace

std::optional<ProjectRow> Store::find_project(const std::string& name) {
  return db_.with([&](sqlite3* db) { return project_by_name(db, name); });
}

std::int64_t Store::write_count() {
  return db_.with([](sqlite3* db) { return total_changes(db); });
}

std::vector<ProjectSummary> Store::list_projects(std::int64_t owner_id) {
  return db_.with([&](sqlite3* db) {
    Statement st(db,
                 "SELECT p.id, p.name, p.owner_id, p.active_version, p.anon_key, p.service_key, p.created_at, "
                 "d.version, d.file_count, d.byte_count, d.has_source, d.digest, d.created_at, "
                 "(SELECT domain FROM domains WHERE project_id = p.id AND verified_at IS NOT NULL "
                 " ORDER BY domain LIMIT 1) "
                 "FROM projects p LEFT JOIN deployments d ON d.project_id = p.id AND d.version = p.active_version "
                 "WHERE p.owner_id = ? ORDER BY p.name");
    st.bind(1, owner_id);
    std::vector<ProjectSummary> out;
    while (st.step()) {
      ProjectSummary s{read_project(st), std::nullopt, std::nullopt};
      if (st.optional_integer(7)) s.live = read_deployment(st, 7);
      s.custom_domain = st.optional_text(13);
      out.push_back(std::move(s));
    }
    return out;
  });
}

std::vector<DeploymentRow> Store::list_deployments(std::int64_t project_id) {
  return db_.with([&](sqlite3* db) {
    Statement st(db, std::string("SELECT ") + kDeploymentColumns +
                         " FROM deployments WHERE project_id = ? ORDER BY version DESC");
    st.bind(1, project_id);
    std::vector<DeploymentRow> out;
    while (st.step()) out.push_back(read_deployment(st));
    return out;
  });
}

std::optional<DeploymentRow> Store::find_deployment(std::int64_t project_id, std::int64_t version) {
  return db_.with([&](sqlite3* db) -> std::optional<DeploymentRow> {
    Statement st(db, std::string("SELECT ") + kDeploymentColumns +
                         " FROM deployments WHERE project_id = ? AND version = ?");
    st.bind(1, project_id).bind(2, version);
    if (!st.step()) return std::nullopt;
    return read_deployment(st);
  });
}

Published Store::publish(const NewVersion& v) {
  return db_.transaction([&](sqlite3* db) {
    Published out;
    std::optional<ProjectRow> project = project_by_name(db, v.project);
    if (project && project->owner_id != v.owner_id) {
      out.outcome = Published::Outcome::TakenByOther;
      return out;
    }
    if (!project) {
      Statement(db,
                "INSERT INTO projects (name, owner_id, anon_key, service_key, created_at) VALUES (?, ?, ?, ?, ?)")
          .bind(1, v.project)
          .bind(2, v.owner_id)
          .bind(3, v.anon_key)
          .bind(4, v.service_key)
          .bind(5, v.now)
          .run();
      project = project_by_name(db, v.project);
    }
    Statement next(db, "SELECT next_version FROM projects WHERE id = ?");
    next.bind(1, project->id);
    next.step();
    out.project_id = project->id;
    out.version = next.integer(0);

    Statement(db, "UPDATE projects SET next_version = ?, active_version = ? WHERE id = ?")
        .bind(1, out.version + 1)
        .bind(2, out.version)
        .bind(3, project->id)
        .run();
    Statement(db, std::string("INSERT INTO deployments (project_id, ") + kDeploymentColumns +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, project->id)
        .bind(2, out.version)
        .bind(3, v.file_count)
        .bind(4, v.byte_count)
        .bind(5, std::int64_t{v.has_source ? 1 : 0})
        .bind(6, v.digest)
        .bind(7, v.now)
        .run();

    // Oldest first; the new version is the live one and the newest.
    std::vector<std::int64_t> kept = versions_of(db, project->id);
    for (std::size_t i = 0; kept.size() - i > v.keep_versions; ++i) {
      Statement(db, "DELETE FROM deployments WHERE project_id = ? AND version = ?")
          .bind(1, project->id)
          .bind(2, kept[i])
          .run();
      out.dropped_versions.push_back(kept[i]);
    }
    // Last, so that a failure to place the files leaves no trace.
    v.place_files(out.project_id, out.version);
    return out;
  });
}

RolledBack Store::rollback(std::int64_t project_id, std::optional<std::int64_t> version) {
  return db_.transaction([&](sqlite3* db) {
    Statement cur(db, "SELECT active_version FROM projects WHERE id = ?");
    cur.bind(1, project_id);
    std::optional<std::int64_t> active = cur.step() ? cur.optional_integer(0) : std::nullopt;
    std::optional<std::int64_t> target;
    if (version) {
      Statement st(db, "SELECT version FROM deployments WHERE project_id = ? AND version = ?");
      st.bind(1, project_id).bind(2, *version);
      if (!st.step()) return RolledBack{RolledBack::Outcome::NoSuchVersion, *version};
      target = *version;
    } else {
      Statement st(db, "SELECT MAX(version) FROM deployments WHERE project_id = ? AND version < ?");
      st.bind(1, project_id).bind(2, active.value_or(0));
      if (st.step()) target = st.optional_integer(0);
      if (!target) return RolledBack{RolledBack::Outcome::NoEarlierVersion, 0};
    }
    Statement(db, "UPDATE projects SET active_version = ? WHERE id = ?").bind(1, *target).bind(2, project_id).run();
    return RolledBack{RolledBack::Outcome::Done, *target};
  });
}

void Store::delete_project(std::int64_t project_id) {
  db_.transaction([&](sqlite3* db) {
    Statement(db, "DELETE FROM projects WHERE id = ?").bind(1, project_id).run();
  });
}

void Store::set_keys(std::int64_t project_id, const std::string& anon_key, const std::string& service_key) {
  db_.with([&](sqlite3* db) {
    Statement(db, "UPDATE projects SET anon_key = ?, service_key = ? WHERE id = ?")
        .bind(1, anon_key)
        .bind(2, service_key)
        .bind(3, project_id)
        .run();
  });
}

std::vector<std::pair<std::int64_t, std::int64_t>> Store::all_versions() {
  return db_.with([&](sqlite3* db) {
    Statement st(db, "SELECT project_id, version FROM deployments");
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.integer(0), st.integer(1));
    return out;
  });
}

}  // namespace drovan::server

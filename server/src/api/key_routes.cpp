#include "api/http_io.h"
#include "api/project_access.h"
#include "api/project_actions.h"
#include "api/routes.h"
#include "base/refusal.h"
#include "keys/project_keys.h"

namespace drovan::server {

namespace {

json keys_json(const std::string& project, const ProjectKeys& keys, const PublicAddresses& a) {
  return json{{"project", project},
              {"url", a.backend_url(project)},
              {"anonKey", keys.anon_key},
              {"serviceKey", keys.service_key}};
}

}  // namespace

void add_key_routes(http::Server& svr, ServiceContext& ctx) {
  svr.Get(R"(/api/projects/([^/]+)/keys)", [&ctx](const http::Request& req, http::Response& res) {
    answer(res, [&] {
      OwnedProject owned = owned_project(ctx, req, req.matches[1]);
      ProjectKeys keys = project_keys(owned);
      send_json(res, 200, keys_json(owned.project.name, keys, ctx.addresses));
    });
  });
  svr.Post(R"(/api/projects/([^/]+)/keys/rotate)", [&ctx](const http::Request& req, http::Response& res) {
    answer(res, [&] {
      OwnedProject owned = owned_project(ctx, req, req.matches[1]);
      ProjectKeys keys = rotate_project_keys(ctx, owned);
      send_json(res, 200, keys_json(owned.project.name, keys, ctx.addresses));
    });
  });
  // The addresses the keys name: a project backend is not part of this
  // local service, and says so rather than pretending.
  svr.Get(R"(/backend/.*)", [](const http::Request&, http::Response& res) {
    send_error(res, 501, "Project backends are not part of the local Drovan service");
  });
}

}  // namespace drovan::server

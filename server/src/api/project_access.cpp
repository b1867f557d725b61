#include "api/project_access.h"

#include "base/refusal.h"

namespace drovan::server {

User signed_in_user(ServiceContext& ctx, const http::Request& req) {
  return ctx.accounts.authenticate(req.get_header_value("Authorization"));
}

OwnedProject owned_project(ServiceContext& ctx, const http::Request& req, const std::string& name) {
  return owned_project(ctx, signed_in_user(ctx, req), name);
}

OwnedProject owned_project(ServiceContext& ctx, const User& user, const std::string& name) {
  std::optional<ProjectRow> project = ctx.store.find_project(name);
  if (!project) throw Refusal(Refusal::Kind::not_found, "Project " + name + " not found");
  if (project->owner_id != user.id) throw Refusal(Refusal::Kind::forbidden, "Project " + name + " belongs to another account");
  return OwnedProject{user, *project};
}

}  // namespace drovan::server

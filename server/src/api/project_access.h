#pragma once
// The check every project endpoint makes first: a valid session, and a
// project that exists and belongs to that session's account.
#include <string>

#include "http/message.h"

#include "api/context.h"

namespace drovan::server {

struct OwnedProject {
  User user;
  ProjectRow project;
};

// Throws 401 without a valid token, 404 for an unknown project and 403 for
// another account's project.
OwnedProject owned_project(ServiceContext& ctx, const http::Request& req, const std::string& name);
User signed_in_user(ServiceContext& ctx, const http::Request& req);
// The same ownership rule for an account already known (the dashboard's,
// from its session cookie).
OwnedProject owned_project(ServiceContext& ctx, const User& user, const std::string& name);

}  // namespace drovan::server

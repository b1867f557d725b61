#pragma once
// The service's dashboard: HTML pages at its base address (never on a
// project's host) to sign up and in, see the account's projects and their
// versions, upload a .zip as a new version, roll back, tear down, see and
// rotate keys, and sign out. Every action goes through the same code as
// the API's (accounts, ownership, deploy, rollback, teardown, keys), so the
// rules and messages are the API's own; the dashboard adds only what a
// browser needs: its session cookie, form tokens, the same-origin check
// and escaped pages.
#include "http/server.h"

#include "api/context.h"

namespace drovan::server::dashboard {

void add_dashboard_routes(http::Server& svr, ServiceContext& ctx);

}  // namespace drovan::server::dashboard

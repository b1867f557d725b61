#pragma once
// The service's HTTP surface. Each group of endpoints registers itself on
// the server; `install_routes` adds them all plus the host dispatch that
// sends PROJECT.<site domain> requests to the sites.
#include "http/server.h"

#include "api/context.h"

namespace drovan::server {

void add_account_routes(http::Server& svr, ServiceContext& ctx);
void add_project_routes(http::Server& svr, ServiceContext& ctx);
void add_deploy_route(http::Server& svr, ServiceContext& ctx);
void add_domain_routes(http::Server& svr, ServiceContext& ctx);
void add_key_routes(http::Server& svr, ServiceContext& ctx);
void add_service_routes(http::Server& svr, ServiceContext& ctx);

void install_routes(http::Server& svr, ServiceContext& ctx);

}  // namespace drovan::server

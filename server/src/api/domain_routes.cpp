#include "api/http_io.h"
#include "api/project_access.h"
#include "api/routes.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/refusal.h"
#include "domains/domain_names.h"

namespace drovan::server {

namespace {

constexpr std::size_t kMaxDomainsPerProject = 20;
constexpr std::string_view kTxtPrefix = "_drovan-verify.";

std::string txt_name(const std::string& domain) { return std::string(kTxtPrefix) + domain; }

json domain_json(const DomainRow& d, const std::string& project, const PublicAddresses& a) {
  json doc{{"domain", d.domain},
           {"project", project},
           {"verified", d.verified_at.has_value()},
           // This service answers plain HTTP only and issues no certificates.
           {"certificate", d.verified_at ? "none" : "pending"},
           {"txtName", txt_name(d.domain)},
           {"txtValue", d.txt_value},
           {"aRecords", json::array({a.a_record})},
           {"createdAt", rfc3339(d.created_at)},
           {"verifiedAt", d.verified_at ? json(rfc3339(*d.verified_at)) : json(nullptr)}};
  if (!is_bare_domain(d.domain)) doc["cnameTarget"] = project + "." + a.site_domain;
  return doc;
}

DomainRow domain_of(ServiceContext& ctx, const OwnedProject& owned, const std::string& raw) {
  std::string domain = normalize_domain(raw, ctx.addresses.site_domain);
  std::optional<DomainRow> row = ctx.store.find_domain(domain);
  if (!row || row->project_id != owned.project.id)
    throw Refusal(Refusal::Kind::not_found, domain + " is not connected to " + owned.project.name);
  return *row;
}

void add(ServiceContext& ctx, const http::Request& req, http::Response& res) {
  OwnedProject owned = owned_project(ctx, req, req.matches[1]);
  json body = parse_json_object(req);
  std::string domain = normalize_domain(required_string(body, "domain"), ctx.addresses.site_domain);
  const std::string& project = owned.project.name;
  if (ctx.store.list_domains(owned.project.id).size() >= kMaxDomainsPerProject)
    throw Refusal(Refusal::Kind::conflict, project + " already has " + std::to_string(kMaxDomainsPerProject) + " domains, the limit");
  DomainRow row{domain, owned.project.id, "drovan-verify=" + to_hex(random_bytes(16)), std::nullopt, unix_now()};
  if (!ctx.store.add_domain(row)) {
    std::optional<DomainRow> existing = ctx.store.find_domain(domain);
    if (existing && existing->project_id == owned.project.id)
      throw Refusal(Refusal::Kind::conflict, domain + " is already connected to " + project);
    throw Refusal(Refusal::Kind::conflict, domain + " is already connected to another project");
  }
  send_json(res, 201, domain_json(row, project, ctx.addresses));
}

void verify(ServiceContext& ctx, const http::Request& req, http::Response& res) {
  OwnedProject owned = owned_project(ctx, req, req.matches[1]);
  DomainRow row = domain_of(ctx, owned, req.matches[2]);
  const std::string& project = owned.project.name;
  std::string name = txt_name(row.domain);
  std::string message;
  if (!row.verified_at) {
    TxtAnswer answer = ctx.dns.lookup(name);
    if (answer.status == TxtAnswer::Status::Failed)
      throw Refusal(Refusal::Kind::upstream_failed, "Looking up the TXT record " + name + " failed: " + answer.error);
    bool found = false;
    for (const std::string& r : answer.records) found = found || r == row.txt_value;
    if (found) {
      row.verified_at = unix_now();
      ctx.store.mark_verified(row.domain, *row.verified_at);
    } else if (answer.records.empty()) {
      message = "No TXT record " + name + " found yet. Create it with the value " + row.txt_value +
                "; DNS changes can take a while to spread.";
    } else {
      message = "The TXT record " + name + " exists but does not hold " + row.txt_value + " yet.";
    }
  }
  if (row.verified_at)
    message = row.domain + " is verified and now serves " + project + " over plain HTTP on port " +
              std::to_string(ctx.addresses.port) + ".";
  json doc = domain_json(row, project, ctx.addresses);
  doc["message"] = message;
  send_json(res, 200, doc);
}

}  // namespace

void add_domain_routes(http::Server& svr, ServiceContext& ctx) {
  svr.Get(R"(/api/projects/([^/]+)/domains)", [&ctx](const http::Request& req, http::Response& res) {
    answer(res, [&] {
      OwnedProject owned = owned_project(ctx, req, req.matches[1]);
      json list = json::array();
      for (const DomainRow& d : ctx.store.list_domains(owned.project.id))
        list.push_back(domain_json(d, owned.project.name, ctx.addresses));
      send_json(res, 200, list);
    });
  });
  svr.Post(R"(/api/projects/([^/]+)/domains)", [&ctx](const http::Request& req, http::Response& res) {
    answer(res, [&] { add(ctx, req, res); });
  });
  svr.Post(R"(/api/projects/([^/]+)/domains/([^/]+)/verify)",
           [&ctx](const http::Request& req, http::Response& res) { answer(res, [&] { verify(ctx, req, res); }); });
  svr.Delete(R"(/api/projects/([^/]+)/domains/([^/]+))", [&ctx](const http::Request& req, http::Response& res) {
    answer(res, [&] {
      OwnedProject owned = owned_project(ctx, req, req.matches[1]);
      DomainRow row = domain_of(ctx, owned, req.matches[2]);
      ctx.store.remove_domain(owned.project.id, row.domain);
      send_json(res, 200, json{{"domain", row.domain}, {"project", owned.project.name}, {"removed", true}});
    });
  });
}

}  // namespace drovan::server

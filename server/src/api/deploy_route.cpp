#include <chrono>
#include <cstdio>

#include "api/http_io.h"
#include "api/project_access.h"
#include "api/routes.h"
#include "api/upload_receiver.h"
#include "base/refusal.h"
#include "storage/project_names.h"

namespace drovan::server {

void add_deploy_route(http::Server& svr, ServiceContext& ctx) {
  // The body's limit leaves room for the form around the archive; the
  // archive's own limit is checked as it arrives.
  svr.PostStream(R"(/api/deploy/([^/]*))", ctx.deployer.limits().max_upload_bytes + (1 << 20),
           [&ctx](const http::Request& req, http::Response& res) {
             answer(res, [&] {
               const Limits& limits = ctx.deployer.limits();
               std::string project = req.matches[1];
               // Everything that can be refused without the body is refused
               // before a byte of it is read; the front then discards the
               // body after the answer, so the client still gets to read it.
               User user = signed_in_user(ctx, req);
               check_project_name(project);
               // Held before the look-up, so that what it finds stays true
               // for the whole deploy; a refusal lets it go at once.
               std::optional<DeployLocks::Held> held = ctx.locks.try_hold(project);
               DeployTarget target = ctx.deployer.target(user, project);
               check_declared_length(req, limits.max_upload_bytes);
               if (!held)
                 throw Refusal(Refusal::Kind::conflict,
                               "A deploy of " + project + " is already in progress; try again in a few seconds");

               auto started = std::chrono::steady_clock::now();
               ScratchPath upload(ctx.files.scratch("upload-"));
               receive_file_part(req, upload.path(), limits.max_upload_bytes);
               DeployOutcome out = ctx.deployer.deploy(target, upload.path());
               if (ctx.log_deploys) {
                 std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                 std::fprintf(stderr, "deployed %s v%lld: %lld files in %.2f s\n", project.c_str(),
                              static_cast<long long>(out.version), static_cast<long long>(out.files), took.count());
               }
               send_json(res, 200,
                         json{{"project", out.project},
                              {"version", out.version},
                              {"files", out.files},
                              {"url", ctx.addresses.site_url(out.project)},
                              {"hasSourceCode", out.has_source}});
             }, "the upload");
           });
}

}  // namespace drovan::server

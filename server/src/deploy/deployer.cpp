#include "deploy/deployer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/clock.h"
#include "base/http_error.h"
#include "common/error.h"
#include "deploy/archive_plan.h"
#include "deploy/extract.h"
#include "keys/project_keys.h"

namespace drovan::server {

namespace {

HttpError taken(const std::string& project) {
  return HttpError(409, "Project name " + project + " is already taken by another account");
}

}  // namespace

void Deployer::check_owner(const User& user, const std::string& project) const {
  std::optional<ProjectRow> row = store_.find_project(project);
  if (row && row->owner_id != user.id) throw taken(project);
}

DeployOutcome Deployer::deploy(const User& user, const std::string& project, const std::filesystem::path& upload) {
  ZipReader zip(upload);
  ArchivePlan plan = plan_archive(zip, limits_);

  ScratchPath staging(files_.scratch("deploy-"));
  if (::mkdir(staging.path().c_str(), 0755) != 0)
    throw os_error("creating " + staging.path().string(), errno);
  ExtractedSite site = extract_site(zip, plan, staging.path() / "web", limits_);
  std::string digest = upload_digest(plan, site.manifest);

  if (std::optional<ProjectRow> row = store_.find_project(project); row && row->active_version) {
    std::optional<DeploymentRow> live = store_.find_deployment(row->id, *row->active_version);
    if (live && live->digest == digest)
      throw HttpError(409, "This upload is identical to the current active deployment (v" +
                               std::to_string(live->version) + ")");
  }

  write_manifest(staging.path() / "manifest.tsv", site.manifest);
  if (plan.keeps_source && std::rename(upload.c_str(), (staging.path() / "source.zip").c_str()) != 0)
    throw os_error("keeping the source archive", errno);

  ProjectKeys keys = new_project_keys();
  NewVersion v;
  v.project = project;
  v.owner_id = user.id;
  v.file_count = static_cast<std::int64_t>(site.manifest.files.size());
  v.byte_count = static_cast<std::int64_t>(site.bytes);
  v.has_source = plan.keeps_source;
  v.digest = digest;
  v.now = unix_now();
  v.anon_key = keys.anon_key;
  v.service_key = keys.service_key;
  v.keep_versions = limits_.keep_versions;
  v.place_files = [&](std::int64_t project_id, std::int64_t version) {
    files_.install_version(staging.path(), project_id, version);
  };
  Published published = store_.publish(v);
  if (published.outcome == Published::Outcome::TakenByOther) throw taken(project);
  staging.release();
  for (std::int64_t dropped : published.dropped_versions) files_.remove_version(published.project_id, dropped);
  return DeployOutcome{project, published.version, v.file_count, plan.keeps_source};
}

}  // namespace drovan::server

#pragma once
// Every call the client makes to the service. Each one fails as
// ApiClient::send does, then as its answer is read (see read_json).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/records.h"

namespace drovan {

// The client for these two carries no token.
Session login(ApiClient& client, const std::string& email, const std::string& password);
Session register_account(ApiClient& client, const std::string& email, const std::string& password);

User whoami(ApiClient& client);
std::vector<Project> list_projects(ApiClient& client);
std::vector<Deployment> list_deployments(ApiClient& client, std::string_view project);

// Posts the archive as the file "deploy.zip" of a multipart form;
// `progress` hears how much of the form has gone out.
DeployResult upload(ApiClient& client, std::string_view project, std::string_view archive,
                    std::function<void(std::uint64_t sent, std::uint64_t total)> progress = {});

// The version that is live afterwards; without `version`, the service picks.
std::int64_t rollback(ApiClient& client, std::string_view project, std::optional<std::int64_t> version);

void delete_project(ApiClient& client, std::string_view project);

struct Download {
  std::string bytes;
  std::optional<std::string> file_name;  // as the service suggested it, when usable
};
// `kind` is "web" for the served files or "source" for the kept source code.
Download download(ApiClient& client, std::string_view project, std::string_view kind,
                  std::optional<std::int64_t> version);

// The answers of the domain and key calls are handed on as they are.
nlohmann::json list_domains(ApiClient& client, std::string_view project);  // an array
nlohmann::json add_domain(ApiClient& client, std::string_view project, std::string_view domain);
nlohmann::json verify_domain(ApiClient& client, std::string_view project, std::string_view domain);
void remove_domain(ApiClient& client, std::string_view project, std::string_view domain);
nlohmann::json get_keys(ApiClient& client, std::string_view project, bool rotate);

// The file name a "Content-Disposition" value suggests: the text after the
// first "filename=" (up to a second one), stripped of double quotes. None
// when the value holds anything but visible ASCII, space and tab, or the
// name is empty or contains a slash or backslash, or when this system
// cannot store it as a file name as written (fs::is_storable_name).
std::optional<std::string> suggested_file_name(std::optional<std::string_view> content_disposition);

}  // namespace drovan

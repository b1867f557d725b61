#pragma once
// The records the service answers with, how they are read from its JSON, and
// the JSON forms the commands print for three of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_reader.h"

namespace drovan {

struct User {
  std::string email;
  std::string role;  // empty when the service gave none
};

struct Session {
  std::string token;
  User user;
};

struct Project {
  std::string name;
  std::optional<std::int64_t> version;  // absent when never deployed
  std::optional<std::int64_t> file_count;
  std::optional<std::string> deployed_at;
  std::optional<std::string> custom_domain;
  std::optional<std::string> url;
  std::optional<std::string> suspended_reason;  // absent unless suspended
};

struct Deployment {
  std::int64_t version = 0;
  bool is_active = false;
  std::int64_t file_count = 0;
  bool has_source_code = false;
  std::string created_at;
};

struct DeployResult {
  std::string project;
  std::int64_t version = 0;
  std::int64_t files = 0;
  std::string url;
  bool has_source_code = false;
};

// The release feed the updater reads: the newest version and where its
// files are.
struct Latest {
  std::string version;
  std::string url;
};

// Output forms: the members under their wire names; an absent optional
// member of a Project is null, except "suspendedReason", which is left out.
nlohmann::json to_json(const Project& project);
nlohmann::json to_json(const Deployment& deployment);
nlohmann::json to_json(const DeployResult& result);

// Reads a whole JSON text as T. Unknown members are ignored; a missing
// required member, a repeated member, a value of the wrong type (null for a
// required member included) or an integer outside 64 signed bits throws
// Error naming the problem with its line and column.
//
// T is one of User, Session, Project, Deployment, DeployResult, Latest,
// std::vector<Project>, std::vector<Deployment>, nlohmann::json (any
// document) and std::vector<nlohmann::json> (an array of anything).
template <class T>
T decode_json(std::string_view text);

// The same rules applied to a value already read; the messages then carry
// no position.
template <class T>
T decode_value(const JsonValue& value);

}  // namespace drovan

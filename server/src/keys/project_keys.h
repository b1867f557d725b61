#pragma once
// The two keys of a project's backend: the anon key, meant for browser
// code, and the service key, for servers only. Both are random; rotating
// replaces both. They are shown to the owner on request, so the service
// keeps them (in its private data folder) rather than only their hashes.
#include <string>

namespace drovan::server {

struct ProjectKeys {
  std::string anon_key;
  std::string service_key;
};

ProjectKeys new_project_keys();

}  // namespace drovan::server

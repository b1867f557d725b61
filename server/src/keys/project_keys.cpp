#include "keys/project_keys.h"

#include "base/crypto.h"

namespace drovan::server {

ProjectKeys new_project_keys() {
  return ProjectKeys{"drovan_anon_" + base64url(random_bytes(32)), "drovan_service_" + base64url(random_bytes(32))};
}

}  // namespace drovan::server

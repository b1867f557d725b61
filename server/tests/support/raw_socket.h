#pragma once
// Plain TCP to the service, for requests no HTTP client library would send
// (unnormalised paths, bodies that stop halfway).
#include <string>

namespace drovan::server::testing {

// A socket connected to 127.0.0.1:port; the caller closes it.
int connect_loopback(int port);
// Sends `request` and reads until the service closes the connection.
std::string raw_exchange(int port, const std::string& request);

}  // namespace drovan::server::testing

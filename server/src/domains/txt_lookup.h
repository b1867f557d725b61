#pragma once
// Looks up the TXT records of a name in DNS, through the system's resolver
// or through one resolver given by address (IPv4, optional port), such as
// a test's local DNS responder.
#include <optional>
#include <string>
#include <vector>

namespace drovan::server {

struct TxtAnswer {
  enum class Status { Found, NoRecord, Failed };
  Status status = Status::NoRecord;
  std::vector<std::string> records;  // each record's strings joined
  std::string error;                 // why the lookup failed
};

class TxtLookup {
 public:
  // `server` is "a.b.c.d" or "a.b.c.d:port"; throws drovan::Error
  // when it is neither.
  explicit TxtLookup(std::optional<std::string> server);
  TxtAnswer lookup(const std::string& name) const;

 private:
  std::optional<std::pair<std::string, unsigned short>> server_;
};

}  // namespace drovan::server

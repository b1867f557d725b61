#include "domains/txt_lookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <charconv>

#include "common/error.h"

namespace drovan::server {

TxtLookup::TxtLookup(std::optional<std::string> server) {
  if (!server) return;
  std::string host = *server;
  unsigned short port = 53;
  if (std::size_t colon = host.find(':'); colon != std::string::npos) {
    std::string p = host.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (ec != std::errc() || end != p.data() + p.size() || value == 0 || value > 65535)
      throw Error("not a port: " + p);
    port = static_cast<unsigned short>(value);
    host.resize(colon);
  }
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) throw Error("not an IPv4 address: " + host);
  server_ = std::make_pair(host, port);
}

TxtAnswer TxtLookup::lookup(const std::string& name) const {
  TxtAnswer out;
  struct __res_state st {};
  if (res_ninit(&st) != 0) {
    out.status = TxtAnswer::Status::Failed;
    out.error = "the resolver could not be set up";
    return out;
  }
  if (server_) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server_->second);
    inet_pton(AF_INET, server_->first.c_str(), &sa.sin_addr);
    st.nsaddr_list[0] = sa;
    st.nscount = 1;
  }
  st.retrans = 2;
  st.retry = 2;

  std::vector<unsigned char> answer(65536);
  int len = res_nquery(&st, name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
  if (len < 0) {
    int herr = st.res_h_errno;
    res_nclose(&st);
    if (herr == HOST_NOT_FOUND || herr == NO_DATA) return out;
    out.status = TxtAnswer::Status::Failed;
    out.error = herr == TRY_AGAIN ? "no answer from the DNS resolver (time-out or server failure)" : hstrerror(herr);
    return out;
  }
  res_nclose(&st);

  ns_msg msg;
  if (ns_initparse(answer.data(), len, &msg) != 0) {
    out.status = TxtAnswer::Status::Failed;
    out.error = "the DNS answer could not be read";
    return out;
  }
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != ns_t_txt) continue;
    const unsigned char* p = ns_rr_rdata(rr);
    const unsigned char* end = p + ns_rr_rdlen(rr);
    std::string record;
    // TXT data is a sequence of length-prefixed strings.
    while (p < end) {
      std::size_t n = *p++;
      if (n > static_cast<std::size_t>(end - p)) break;
      record.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
    out.records.push_back(std::move(record));
  }
  if (!out.records.empty()) out.status = TxtAnswer::Status::Found;
  return out;
}

}  // namespace drovan::server

#include "support/dns_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "domains/txt_lookup.h"

namespace drovan::server::testing {

namespace {

int free_udp_port() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("no free UDP port");
  ::close(fd);
  return ntohs(sa.sin_port);
}

std::string find_dnsmasq() {
  for (const char* p : {"/usr/sbin/dnsmasq", "/sbin/dnsmasq", "/usr/bin/dnsmasq"})
    if (::access(p, X_OK) == 0) return p;
  throw std::runtime_error("dnsmasq is not installed (scripts/setup installs dnsmasq-base)");
}

}  // namespace

DnsResponder::DnsResponder(const std::string& address,
                           const std::vector<std::pair<std::string, std::string>>& txt_records)
    : address_(address) {
  std::string exe = find_dnsmasq();
  std::string port = address.substr(address.rfind(':') + 1);
  std::vector<std::string> args{exe,
                                "--keep-in-foreground",
                                "--conf-file=/dev/null",
                                "--port=" + port,
                                "--listen-address=127.0.0.1",
                                "--bind-interfaces",
                                "--no-resolv",
                                "--no-hosts",
                                "--local=/#/",  // names it does not hold do not exist
                                "--pid-file=",
                                "--log-facility=/dev/null"};
  if (::geteuid() == 0) args.push_back("--user=root");  // keep it from switching to nobody
  for (const auto& [name, value] : txt_records) args.push_back("--txt-record=" + name + "," + value);  // values hold no commas here
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  // Ready once it answers.
  TxtLookup lookup(address_);
  for (int i = 0; i < 100; ++i) {
    if (lookup.lookup("ready.invalid").status != TxtAnswer::Status::Failed) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("dnsmasq exited at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("dnsmasq did not answer");
}

DnsResponder::~DnsResponder() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string free_dns_address() { return "127.0.0.1:" + std::to_string(free_udp_port()); }

}  // namespace drovan::server::testing

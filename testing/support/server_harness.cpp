#include "support/server_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>

#include <httplib.h>

namespace drovan::testing {

std::string server_exe() { return DROVAN_SERVER_EXE; }

ServerHarness::ServerHarness(std::vector<std::string> extra_args) {
  std::vector<std::string> args{server_exe(), "--port", "0", "--data", data_dir().string(), "--quiet"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int log = ::open((dir_.path() / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);

  // The first line names the address; wait for it, not for a fixed time.
  std::string printed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::smatch m;
  if (!std::regex_search(printed, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+"))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("drovan-server did not start: " + printed);
  }
  url_ = m[0].str();
}

ServerHarness::~ServerHarness() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServerHarness::log() const {
  try {
    return read_file(dir_.path() / "server.log");
  } catch (const std::exception&) {
    return "";
  }
}

int ServerHarness::port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }

std::string ServerHarness::site_url(const std::string& project) const {
  return "http://" + project + ".localhost:" + std::to_string(port());
}

ServerHarness::Page ServerHarness::fetch_site(const std::string& project, const std::string& path) const {
  return fetch_host(project + ".localhost", path);
}

ServerHarness::Page ServerHarness::fetch_host(const std::string& host, const std::string& path) const {
  httplib::Client client(url_);
  auto r = client.Get(path.c_str(), {{"Host", host + ":" + std::to_string(port())}});
  Page page;
  if (!r) return page;
  page.status = r->status;
  page.body = r->body;
  page.content_type = r->get_header_value("Content-Type");
  return page;
}

}  // namespace drovan::testing

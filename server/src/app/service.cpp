#include "app/service.h"

#include <iostream>

#include <httplib.h>

#include "api/context.h"
#include "api/routes.h"
#include "base/clock.h"
#include "common/error.h"

namespace drovan::server {

namespace {

std::string url_host(const std::string& address) {
  if (address == "0.0.0.0" || address.empty()) return "127.0.0.1";
  if (address == "::") return "[::1]";
  if (address.find(':') != std::string::npos) return "[" + address + "]";
  return address;
}

}  // namespace

struct Service::Parts {
  explicit Parts(const ServiceOptions& o)
      : files(o.data_dir),
        store(files.database_file()),
        accounts(store, o.password_cost),
        deployer(store, files, o.limits),
        sites(store, files),
        dns(o.dns_server),
        feed(o.releases_dir),
        context{store, accounts, files, deployer, locks, sites, dns, feed, PublicAddresses{}} {}

  SiteFiles files;
  Store store;
  Accounts accounts;
  Deployer deployer;
  DeployLocks locks;
  SiteServer sites;
  TxtLookup dns;
  ReleaseFeed feed;
  ServiceContext context;
  httplib::Server http;
};

Service::Service(ServiceOptions options) : options_(std::move(options)) {
  parts_ = std::make_unique<Parts>(options_);
  parts_->files.clean_up(parts_->store.all_versions());
  PublicAddresses& a = parts_->context.addresses;
  a.site_domain = options_.site_domain;
  a.a_record = options_.a_record;
  parts_->context.log_deploys = options_.log_deploys;

  httplib::Server& http = parts_->http;
  int threads = options_.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // Uploads of tens of megabytes over slow links, and browsers that keep
  // connections open, need more than the library's defaults.
  http.set_read_timeout(120);
  http.set_write_timeout(120);
  http.set_keep_alive_max_count(1000);
  http.set_payload_max_length(options_.limits.max_upload_bytes + (1 << 20));
  install_routes(http, parts_->context);
  if (options_.log_requests) {
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::cerr << rfc3339(unix_now()) << ' ' << req.remote_addr << ' ' << req.get_header_value("Host") << ' '
                << req.method << ' ' << req.path << ' ' << res.status << '\n';
    });
  }
}

Service::~Service() { stop(); }

int Service::bind() {
  httplib::Server& http = parts_->http;
  int port = options_.port;
  if (port == 0) {
    port = http.bind_to_any_port(options_.address);
    if (port < 0) throw Error("cannot listen on " + options_.address);
  } else if (!http.bind_to_port(options_.address, port)) {
    throw Error("cannot listen on " + options_.address + " port " + std::to_string(port) +
                             " (in use? try --port 0)");
  }
  PublicAddresses& a = parts_->context.addresses;
  a.port = port;
  a.base_url = "http://" + url_host(options_.address) + ":" + std::to_string(port);
  return port;
}

void Service::run() { parts_->http.listen_after_bind(); }

void Service::start() {
  bind();
  thread_ = std::thread([this] { run(); });
}

void Service::stop() {
  parts_->http.stop();
  if (thread_.joinable()) thread_.join();
}

const std::string& Service::base_url() const { return parts_->context.addresses.base_url; }
const ServiceOptions& Service::options() const { return options_; }

}  // namespace drovan::server

// What a deploy of a 5,000-file site costs end to end: a generated site
// (4,000 pages, 600 scripts, 300 style sheets, 100 images; about 45 MB) is
// deployed to a real drovan-server on loopback, then served and downloaded.
// With the drovan client's deploy available it is timed as a user runs it
// (`drovan deploy DIR --json`); without it the archive is packed here in the
// client's layout and uploaded directly. Reports wall time, the peak memory
// of the client and of the service, and the disk the version takes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/server_harness.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

std::string text_like_a_site(Rng& rng, std::size_t bytes) {
  static const char* words[] = {"<div class=\"card\">", "</div>", "<p>", "</p>", "<a href=\"/docs/", "\">",
                                "</a>", "function", "return", "const", "color:", "margin:", "the", "site",
                                "deploy", "version", "static", "page", "content", "{", "}", ";", "\n"};
  std::string out;
  while (out.size() < bytes) {
    out += words[rng.next() % (sizeof words / sizeof *words)];
    out += ' ';
    if (rng.next() % 8 == 0) out += std::to_string(rng.next() % 100000);
  }
  out.resize(bytes);
  return out;
}

std::uint64_t generate_site(const fs::path& dir) {
  Rng rng{0x9E3779B97F4A7C15ull};
  std::uint64_t total = 0;
  auto put = [&](const std::string& rel, const std::string& data) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    drovan::testing::write_file(p, data);
    total += data.size();
  };
  put("index.html", text_like_a_site(rng, 6000));
  for (int i = 1; i < 4000; ++i) put("pages/" + std::to_string(i % 40) + "/p" + std::to_string(i) + ".html", text_like_a_site(rng, 3000 + rng.next() % 6000));
  for (int i = 0; i < 600; ++i) put("js/m" + std::to_string(i) + ".js", text_like_a_site(rng, 10000 + rng.next() % 20000));
  for (int i = 0; i < 300; ++i) put("css/s" + std::to_string(i) + ".css", text_like_a_site(rng, 4000 + rng.next() % 8000));
  for (int i = 0; i < 100; ++i) {
    std::string img(30000 + rng.next() % 40000, '\0');
    for (char& c : img) c = static_cast<char>(rng.next());
    put("img/i" + std::to_string(i) + ".png", img);
  }
  return total;
}

// The client's archive layout, for the direct upload.
std::string pack(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  std::string out, central;
  auto p16 = [](std::string& o, std::uint32_t v) { o.push_back(char(v & 255)), o.push_back(char((v >> 8) & 255)); };
  auto p32 = [&](std::string& o, std::uint32_t v) { p16(o, v & 0xFFFF), p16(o, v >> 16); };
  auto p64 = [&](std::string& o, std::uint64_t v) { p32(o, std::uint32_t(v)), p32(o, std::uint32_t(v >> 32)); };
  for (const std::string& name : names) {
    std::string data = drovan::testing::read_file(dir / name);
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string z(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(z.data());
    zs.avail_out = uInt(z.size());
    deflate(&zs, Z_FINISH);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    std::string extra;
    p16(extra, 1), p16(extra, 16), p64(extra, data.size()), p64(extra, z.size());
    std::uint32_t offset = std::uint32_t(out.size());
    for (std::string* o : {&out, &central}) {
      bool c = o == &central;
      p32(*o, c ? 0x02014b50 : 0x04034b50);
      if (c) p16(*o, 45);
      p16(*o, 45), p16(*o, 0), p16(*o, 8), p16(*o, 0), p16(*o, 0x21), p32(*o, crc), p32(*o, 0xFFFFFFFF),
          p32(*o, 0xFFFFFFFF), p16(*o, std::uint32_t(name.size())), p16(*o, 20);
      if (c) p16(*o, 0), p16(*o, 0), p16(*o, 0), p32(*o, 0x81A40000), p32(*o, offset);
      *o += name;
      *o += extra;
      if (!c) *o += z;
    }
  }
  std::uint32_t cd = std::uint32_t(out.size());
  out += central;
  p32(out, 0x06054b50), p16(out, 0), p16(out, 0), p16(out, std::uint32_t(names.size())),
      p16(out, std::uint32_t(names.size())), p32(out, std::uint32_t(central.size())), p32(out, cd), p16(out, 0);
  return out;
}

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::uint64_t disk_bytes(const fs::path& dir) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// Runs the client; returns its exit status, output and peak memory.
int run_client(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string& out,
               long& peak) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fd[1], 1);
    ::dup2(::open("/dev/null", O_WRONLY), 2);
    ::close(pipe_fd[0]);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fd[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  ::close(pipe_fd[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  peak = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  drovan::testing::TempDir work;
  fs::path site = work.path() / "site";
  std::uint64_t site_bytes = generate_site(site);
  drovan::testing::ServerHarness server;
  pid_t server_pid = server.pid();

  httplib::Client api(server.url());
  api.set_read_timeout(600);
  api.set_write_timeout(600);
  auto reg = api.Post("/api/auth/register", R"({"email":"bench@example.com","password":"bench password"})",
                      "application/json");
  std::string token = json::parse(reg->body)["token"];
  // The sign-up's password hash (scrypt, 32 MiB) is not the deploy's cost:
  // start the peak over.
  std::ofstream(std::string("/proc/") + std::to_string(server_pid) + "/clear_refs") << "5";
  long server_idle = peak_kib(server_pid);

  std::printf("site: 5000 files, %.1f MB\n", double(site_bytes) / 1e6);
  std::string out;
  long client_peak = 0;
  auto t0 = Clock::now();
  int rc = run_client({DROVAN_EXE, "deploy", site.string(), "--project", "bench-site", "--json", "--api-url",
                       server.url()},
                      {"DROVAN_TOKEN=" + token, "DROVAN_NO_SKILL=1", "HOME=" + work.path().string()}, out,
                      client_peak);
  double deploy_s = seconds_since(t0);
  if (rc == 0) {
    std::printf("drovan deploy (pack + upload + unpack + publish): %.2f s, client peak %.1f MB\n", deploy_s,
                double(client_peak) / 1024);
  } else {
    std::printf("drovan deploy is not available in this build; packing here and uploading directly\n");
    t0 = Clock::now();
    std::string archive = pack(site);
    double pack_s = seconds_since(t0);
    t0 = Clock::now();
    httplib::MultipartFormDataItems items{{"file", archive, "deploy.zip", "application/zip"}};
    auto r = api.Post("/api/deploy/bench-site", {{"Authorization", "Bearer " + token}}, items);
    double upload_s = seconds_since(t0);
    if (!r || r->status != 200) {
      std::printf("upload failed: %s\n", r ? r->body.c_str() : "no answer");
      return 1;
    }
    std::printf("pack (zlib level 6, in memory): %.2f s, archive %.1f MB\n", pack_s, double(archive.size()) / 1e6);
    std::printf("upload + unpack + publish: %.2f s\n", upload_s);
    std::printf("total: %.2f s\n", pack_s + upload_s);
  }
  std::printf("service peak memory: %.1f MB (%.1f MB before the deploy)\n", double(peak_kib(server_pid)) / 1024,
              double(server_idle) / 1024);
  std::printf("disk used by the data folder: %.1f MB\n", double(disk_bytes(server.data_dir())) / 1e6);

  t0 = Clock::now();
  auto first = server.fetch_site("bench-site", "/pages/7/p7.html");
  std::printf("first page served: %.1f ms (status %d)\n", seconds_since(t0) * 1e3, first.status);
  t0 = Clock::now();
  for (int i = 0; i < 200; ++i) server.fetch_site("bench-site", "/js/m" + std::to_string(i) + ".js");
  std::printf("200 more files served: %.1f ms\n", seconds_since(t0) * 1e3);
  t0 = Clock::now();
  auto web = api.Get("/api/projects/bench-site/download/web", {{"Authorization", "Bearer " + token}});
  std::printf("download web zip: %.2f s, %.1f MB\n", seconds_since(t0), double(web->body.size()) / 1e6);
  return 0;
}

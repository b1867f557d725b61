#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace drovan::testing {

// The client under test: this build's, or the one DROVAN_TEST_EXE names (the
// Windows build, which runs under wine: see windows_wrapper below).
std::string drovan_exe() {
  const char* other = std::getenv("DROVAN_TEST_EXE");
  return other != nullptr && *other != '\0' ? other : DROVAN_EXE;
}
std::string source_dir() { return DROVAN_SOURCE_DIR; }

std::string shown_path(const std::string& path) {
  if (!client_is_windows()) return path;
  std::string out = path.starts_with('/') ? "Z:" + path : path;
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string windows_helper() {
  const char* launcher = std::getenv("DROVAN_TEST_WINE_LAUNCHER");
  if (launcher == nullptr) throw std::runtime_error("the Windows test helper needs DROVAN_TEST_WINE_LAUNCHER");
  std::string path = launcher;
  return path.substr(0, path.rfind('/') + 1) + "drovan-windows-helper.exe";
}

namespace {
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kUnprivilegedPrefix = "DROVAN_TEST_UNPRIVILEGED_WINEPREFIX";
}  // namespace

bool can_run_unprivileged() {
  if (::geteuid() != 0) return true;
  if (::access(kSetpriv, X_OK) != 0) return false;
  return !client_is_windows() || std::getenv(kUnprivilegedPrefix) != nullptr;
}

bool client_is_windows() {
  std::string exe = drovan_exe();
  return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

std::string without_cr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

namespace {

void set_nonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool ends_with_exe(const std::string& program) {
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

// A Windows program runs as `$WINE launcher.exe program.exe args...`. wine
// drops HOME and puts its own profile in USERPROFILE, so both travel under
// other names and the launcher sets them inside Windows; wine's own settings
// come from the test's environment.
void windows_wrapper(std::string& program, std::vector<std::string>& argv, std::map<std::string, std::string>& env) {
  const char* wine = std::getenv("WINE");
  const char* launcher = std::getenv("DROVAN_TEST_WINE_LAUNCHER");
  if (wine == nullptr || launcher == nullptr) throw std::runtime_error("a .exe needs WINE and DROVAN_TEST_WINE_LAUNCHER");
  for (const char* name : {"HOME", "USERPROFILE"}) {
    auto it = env.find(name);
    if (it == env.end()) continue;
    env[std::string("DROVAN_WINE_SET_") + name] = it->second;
    env.erase(it);
  }
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH", "WINESERVER"})
    if (const char* v = std::getenv(name)) env.emplace(name, v);
  // wine converts arguments, file names and what its console draws on a
  // terminal with the Unix locale's character set; without one it takes
  // them as ASCII and mangles every other character. A person's session is
  // UTF-8. Set for every run, so that a test's terminal and redirected runs
  // of the same command agree.
  if (!env.contains("LC_ALL") && !env.contains("LC_CTYPE") && !env.contains("LANG")) env["LC_CTYPE"] = "C.UTF-8";
  argv.insert(argv.begin(), {wine, launcher});
  program = wine;
}

// A file's ELF machine (e_machine), 0 when it is no ELF file.
unsigned elf_machine(const std::string& path) {
  unsigned char head[20] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n != sizeof head || std::memcmp(head, "\x7f" "ELF", 4) != 0) return 0;
  return head[18] | (head[19] << 8);  // little-endian on both processors built for
}
constexpr unsigned kX86_64 = 62, kAarch64 = 183;  // EM_X86_64, EM_AARCH64
#if defined(__x86_64__)
constexpr unsigned kOwnMachine = kX86_64;
#elif defined(__aarch64__)
constexpr unsigned kOwnMachine = kAarch64;
#else
constexpr unsigned kOwnMachine = 0;
#endif

// Where the kernel cannot start an executable for another processor itself
// (no binfmt_misc entry for qemu), DROVAN_TEST_EMULATOR names the program
// that runs it: `qemu-aarch64-static program args...`. Decided by the
// program's ELF header, so that copies of the client (the updater's tests)
// run under it too.
void emulator_wrapper(std::string& program, std::vector<std::string>& argv) {
  const char* emulator = std::getenv("DROVAN_TEST_EMULATOR");
  if (emulator == nullptr || *emulator == '\0') return;
  unsigned machine = elf_machine(program);
  if (machine == 0 || machine == kOwnMachine) return;
  argv.insert(argv.begin(), emulator);
  program = emulator;
}

}  // namespace

std::string client_asset_name() {
  if (client_is_windows()) return "drovan-windows-x86_64.exe";
  return elf_machine(drovan_exe()) == kAarch64 ? "drovan-linux-aarch64" : "drovan-linux-x86_64";
}

RunResult run(const RunOptions& o) {
  std::map<std::string, std::string> env;
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  // A sanitized build reports through these; a child without them would
  // print its report where no test looks, or not stop on it.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  if (!o.home.empty()) env["HOME"] = o.home;
  env["DROVAN_NO_SKILL"] = "1";
  for (const auto& [k, v] : o.env) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::string program = o.program.empty() ? drovan_exe() : o.program;
  bool use_pty = o.terminal_in || o.terminal_out || o.terminal_err;
  bool windows = ends_with_exe(program);
  // A Windows program at a terminal talks to wine's console, which sits
  // between it and the terminal: it draws its screen on the terminal with
  // sequences of its own and reads the keys itself (see ready_for_keys).
  const bool windows_console = use_pty && windows;
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), o.args.begin(), o.args.end());
  if (windows) windows_wrapper(program, argv_strings, env);
  else emulator_wrapper(program, argv_strings);
  if (o.unprivileged && ::geteuid() == 0) {
    if (windows) {
      const char* prefix = std::getenv(kUnprivilegedPrefix);
      if (prefix == nullptr) throw std::runtime_error(std::string("an unprivileged .exe needs ") + kUnprivilegedPrefix);
      env["WINEPREFIX"] = prefix;
    }
    argv_strings.insert(argv_strings.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    program = kSetpriv;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  int master = -1;
  std::string slave_name;
  if (use_pty) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) || ::unlockpt(master)) throw std::runtime_error("pty failed");
    slave_name = ::ptsname(master);
  }

  // The unprivileged user may not reach the test's own directory (a clone
  // in root's home): wine would say so on standard error, so such a run
  // starts where everyone may be.
  std::string cwd = o.cwd;
  if (cwd.empty() && o.unprivileged && ::geteuid() == 0) cwd = "/";

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (use_pty) {
      ::setsid();
      int slave = ::open(slave_name.c_str(), O_RDWR);
      ::ioctl(slave, TIOCSCTTY, 0);
      // Wide enough that no test's line wraps: wine's console breaks a line
      // at the terminal's width with a line break of its own.
      struct winsize ws{24, 200, 0, 0};
      ::ioctl(slave, TIOCSWINSZ, &ws);
      if (o.terminal_in) ::dup2(slave, 0);
      if (o.terminal_out) ::dup2(slave, 1);
      if (o.terminal_err) ::dup2(slave, 2);
      if (slave > 2) ::close(slave);
    }
    if (!o.terminal_in) ::dup2(in_pipe[0], 0);
    if (!o.terminal_out) ::dup2(out_pipe[1], 1);
    if (!o.terminal_err) ::dup2(err_pipe[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv, envp;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  std::string pending_in = o.terminal_in ? std::string() : o.input;
  // What a key sends: Enter is "\r", which a terminal in line mode hands a
  // POSIX program as "\n"; wine's console reads the "\r" itself.
  auto keys = [&](std::string text) {
    if (windows_console) std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  // wine's console takes the terminal out of line mode when the program
  // first reads; keys typed before would be echoed and edited by the
  // terminal itself.
  auto ready_for_keys = [&] {
    termios mode;
    return !windows_console || (::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0);
  };
  std::string pending_tty = o.terminal_in ? keys(o.input) : std::string();
  int in_fd = in_pipe[1];
  if (pending_in.empty()) ::close(in_fd), in_fd = -1;
  set_nonblock(out_pipe[0]);
  set_nonblock(err_pipe[0]);
  if (in_fd >= 0) set_nonblock(in_fd);
  if (master >= 0) set_nonblock(master);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  bool exited = false;
  int wstatus = 0;
  auto drain = [](int& fd, std::string& into) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) { into.append(buf, static_cast<size_t>(n)); continue; }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) { ::close(fd); fd = -1; }
      return;
    }
  };
  std::size_t next_answer = 0, tty_seen = 0, err_seen = 0;
  auto type_due_answers = [&] {
    // wine's console draws a question its own way ("Password:" and a
    // cursor move for "Password: "); what matters is the screen.
    std::string screen = windows_console && next_answer < o.answers.size() ? Screen(r.tty).text_to_cursor() : "";
    const std::string& terminal = windows_console ? screen : r.tty;
    while (next_answer < o.answers.size()) {
      const auto& a = o.answers[next_answer];
      auto in_tty = terminal.find(a.after, tty_seen);
      auto in_err = r.err.find(a.after, err_seen);
      if (in_tty == std::string::npos && in_err == std::string::npos) return;
      if (in_tty != std::string::npos) tty_seen = in_tty + a.after.size();
      if (in_err != std::string::npos) err_seen = in_err + a.after.size();
      pending_tty += keys(a.type);
      ++next_answer;
    }
  };
  while (out_fd >= 0 || err_fd >= 0 || !exited) {
    std::vector<pollfd> fds;
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    bool typing = master >= 0 && !pending_tty.empty() && ready_for_keys();
    if (master >= 0) fds.push_back({master, static_cast<short>(POLLIN | (typing ? POLLOUT : 0)), 0});
    ::poll(fds.data(), fds.size(), 50);
    if (out_fd >= 0) drain(out_fd, r.out);
    if (err_fd >= 0) drain(err_fd, r.err);
    if (in_fd >= 0) {
      ssize_t n = ::write(in_fd, pending_in.data(), pending_in.size());
      if (n > 0) pending_in.erase(0, static_cast<size_t>(n));
      if (pending_in.empty() || (n < 0 && errno != EAGAIN)) ::close(in_fd), in_fd = -1;
    }
    if (master >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(master, buf, sizeof buf)) > 0) r.tty.append(buf, static_cast<size_t>(n));
      type_due_answers();
      if (!pending_tty.empty() && ready_for_keys()) {
        ssize_t w = ::write(master, pending_tty.data(), pending_tty.size());
        if (w > 0) pending_tty.erase(0, static_cast<size_t>(w));
      }
    }
    if (!exited && ::waitpid(pid, &wstatus, WNOHANG) == pid) exited = true;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      if (!exited) ::waitpid(pid, &wstatus, 0), exited = true;
      break;
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  if (master >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) r.tty.append(buf, static_cast<size_t>(n));
    ::close(master);
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

RunResult run_drovan(std::vector<std::string> args, const std::string& home,
                     std::map<std::string, std::optional<std::string>> env) {
  RunOptions o;
  o.args = std::move(args);
  o.home = home;
  o.env = std::move(env);
  return run(o);
}

}  // namespace drovan::testing

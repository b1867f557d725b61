#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "base/terminal.h"
#include "common/fd.h"

namespace drovan::platform {
namespace {

// What a signal handler needs to give the terminal its echo back.
int g_tty = -1;
termios g_saved_mode;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_echo_and_die(int sig) {
  ::tcsetattr(g_tty, TCSANOW, &g_saved_mode);
  // SA_RESETHAND put the default action back: this ends the process as the
  // signal would have.
  ::raise(sig);
}

class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &saved_) != 0) throw os_error("reading the terminal's settings", errno);
    g_tty = fd;
    g_saved_mode = saved_;
    struct sigaction action {};
    action.sa_handler = restore_echo_and_die;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
      ::sigaction(kRestoringSignals[i], &action, &previous_[i]);
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to a new line
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
      int err = errno;
      restore();
      throw os_error("switching the terminal's echo off", err);
    }
  }
  ~EchoOff() { restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void restore() {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
      ::sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    g_tty = -1;
  }

  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kRestoringSignals)] {};
};

// Reads byte by byte so that nothing after the line is taken from the fd.
std::string read_line(int fd, const char* context) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error(context, errno);
    if (n == 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::string read_hidden_line(std::string_view prompt) {
  Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) throw os_error("opening the terminal", errno);
  // Echo goes off before the question shows, so nothing typed in answer to
  // it can appear.
  EchoOff quiet(tty.get());
  if (!write_all(tty.get(), prompt)) throw os_error("writing to the terminal", errno);
  std::string line = read_line(tty.get(), "reading the terminal");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string read_stdin_line() { return read_line(STDIN_FILENO, "reading standard input"); }

}  // namespace drovan::platform

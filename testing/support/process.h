#pragma once
// Runs the real `drovan` executable (or any program) the way a user would:
// with a chosen environment, input, working directory, and optionally a
// pseudo-terminal on standard input and/or standard output.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/screen.h"  // screen_of

namespace drovan::testing {

struct RunOptions {
  std::vector<std::string> args;  // without the program name
  // Variables set (a value) or removed (nullopt) on top of the base
  // environment: PATH, HOME=`home`, DROVAN_NO_SKILL=1 (tests that want the
  // skill refresh set it back), the sanitizers' settings when the test has
  // them, nothing else from the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string home;   // HOME; empty leaves it unset
  std::string cwd;    // empty: the test's current directory (an unprivileged run: /)
  std::string input;  // written to standard input (a pipe, or the terminal)
  bool terminal_in = false;   // standard input is a pseudo-terminal
  bool terminal_out = false;  // standard output is the same pseudo-terminal
  bool terminal_err = false;  // standard error is the same pseudo-terminal
  // Typed on the terminal one after the other, each once its `after` text has
  // appeared on the terminal or on standard error (after the previous one's),
  // as a person answers questions. "\n" in typed text is the Enter key. For
  // the Windows client, whose terminal is wine's console, "appeared" means
  // on the screen, and keys go out once that console reads them.
  struct Answer {
    std::string after;
    std::string type;
  };
  std::vector<Answer> answers;
  std::string program;        // empty: the drovan executable under test
  // Permission bits do not stop root: under root, run the program as the
  // user "nobody" (see can_run_unprivileged); what it needs must be open to
  // that user. A Windows program then runs in that user's wine prefix.
  bool unprivileged = false;
  int timeout_seconds = 60;
};

struct RunResult {
  int status = -1;    // exit status, or 128 + signal
  std::string out;    // standard output (when not a terminal)
  std::string err;    // standard error (when not a terminal)
  std::string tty;    // what was written to the pseudo-terminal
};

RunResult run(const RunOptions& options);

// Convenience: drovan with these arguments, HOME set to `home`.
RunResult run_drovan(std::vector<std::string> args, const std::string& home,
                     std::map<std::string, std::optional<std::string>> env = {});

// A terminal's output with its carriage returns dropped, to compare with
// what a pipe would have carried.
std::string without_cr(const std::string& s);

// Whether `unprivileged` runs can work here: not root, or root with setpriv
// (and for the Windows client, a wine prefix of the unprivileged user's own
// in DROVAN_TEST_UNPRIVILEGED_WINEPREFIX, as scripts/wine-session makes).
bool can_run_unprivileged();

std::string drovan_exe();
// Whether the client under test is the Windows build (run under wine).
bool client_is_windows();
// The release asset the client under test downloads for itself when it
// updates: its system's and processor's (the aarch64 build's, under qemu,
// is not this test program's).
std::string client_asset_name();
// The Windows build's test helper (testing/windows_helper.cpp), which sets
// up a condition inside Windows while a program runs; it lies beside the
// wine launcher.
std::string windows_helper();
// A path as the client under test shows it: unchanged, or for the Windows
// build with backslashes, an absolute one in the form wine gives a Unix path
// ("Z:\\tmp\\x" for "/tmp/x"). A relative path so changed is also what a
// Windows user types.
std::string shown_path(const std::string& path);
std::string source_dir();

}  // namespace drovan::testing

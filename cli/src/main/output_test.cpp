#include "main/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "support/environment.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/process.h"
#endif

namespace drovan {
namespace {

using testing::TempDir;

#ifdef _WIN32
// Terminal cases need a console to write to and read back. wine makes a
// new console (AllocConsole) only with a display, and a headless one only
// as a pseudo-console for a child process, so here standard output and
// error go to files; the end-to-end tests see drovan.exe at a terminal.
constexpr bool kTerminals = false;

// Points standard output and error at files for the length of one test,
// the C runtime's descriptors and the handles the system reports alike.
class StdCapture {
 public:
  enum class Out { File, Terminal };
  enum class Err { File, Terminal };
  explicit StdCapture(Out out, Err err = Err::File) {
    if (out == Out::Terminal || err == Err::Terminal) throw std::logic_error("no terminal on this system");
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::_dup(1);
    saved_err_ = ::_dup(2);
    redirect(1, STD_OUTPUT_HANDLE, dir_ / "out");
    redirect(2, STD_ERROR_HANDLE, dir_ / "err");
  }
  ~StdCapture() { restore(); }
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (auto [fd, saved, which] : {std::tuple{1, saved_out_, STD_OUTPUT_HANDLE}, {2, saved_err_, STD_ERROR_HANDLE}}) {
      ::_dup2(saved, fd);
      ::_close(saved);
      ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
    }
    saved_out_ = -1;
  }
  std::string out() { restore(); return dir_.read("out"); }
  std::string err() { restore(); return dir_.read("err"); }
  std::string tty() { throw std::logic_error("no terminal on this system"); }

 private:
  static void redirect(int fd, DWORD which, const std::filesystem::path& file) {
    // Binary, as the program sets its output at start-up: "\n" stays "\n".
    int to = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    ::_dup2(to, fd);
    ::_close(to);
    ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  }

  TempDir dir_;
  int saved_out_ = -1, saved_err_ = -1;
};
#else
constexpr bool kTerminals = true;

// Points standard output at a file or at a pseudo-terminal, and standard
// error at a file, for the length of one test.
class StdCapture {
 public:
  enum class Out { File, Terminal };
  enum class Err { File, Terminal };
  explicit StdCapture(Out out, Err err = Err::File) : out_terminal_(out == Out::Terminal) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    int slave = -1;
    if (out == Out::Terminal || err == Err::Terminal) {
      master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
      ::grantpt(master_);
      ::unlockpt(master_);
      slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    int fd = out == Out::Terminal ? slave : ::open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    if (fd != slave) ::close(fd);
    fd = err == Err::Terminal ? slave : ::open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    if (fd != slave) ::close(fd);
    if (slave >= 0) ::close(slave);
  }
  ~StdCapture() { restore(); }
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = -1;
    if (master_ >= 0) {
      ::fcntl(master_, F_SETFL, O_NONBLOCK);
      char buf[4096];
      ssize_t n;
      while ((n = ::read(master_, buf, sizeof buf)) > 0) tty_.append(buf, static_cast<size_t>(n));
      ::close(master_);
    }
  }
  std::string out() { restore(); return out_terminal_ ? tty_ : dir_.read("out"); }
  std::string err() { restore(); return dir_.read("err"); }
  // Everything written to the terminal, whichever stream wrote it.
  std::string tty() { restore(); return tty_; }
  // The terminal's width as a window would report it; 0: not reported.
  void set_columns(unsigned short columns) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

 private:
  TempDir dir_;
  bool out_terminal_;
  int saved_out_ = -1, saved_err_ = -1, master_ = -1;
  std::string tty_;
};
#endif

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::unset_env("NO_COLOR"); }
};

TEST_F(OutputTest, ColourOnlyInTextModeAtATerminalWithoutNoColor) {
  if (kTerminals) {
    StdCapture cap(StdCapture::Out::Terminal);
    EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "\x1b[1mx\x1b[0m");
    EXPECT_EQ(paint(OutputMode::Json, style::kBold, "x"), "x");
    // Nested pieces are wrapped whole; nothing looks inside.
    EXPECT_EQ(paint(OutputMode::Text, style::kYellow, "a" + paint(OutputMode::Text, style::kBold, "b") + "c"),
              "\x1b[33ma\x1b[1mb\x1b[0mc\x1b[0m");
    testing::set_env("NO_COLOR", "");  // presence alone turns colour off, decided at each call
    EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "x");
    testing::unset_env("NO_COLOR");
  }
  StdCapture redirected(StdCapture::Out::File);
  EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "x");
}

// Also at a terminal (which turns "\n" into "\r\n"); a file gets the bytes as
// they are, on Windows too.
TEST_F(OutputTest, JsonResultIsPrettySortedRawUtf8) {
  nlohmann::json doc = {{"loggedIn", true}, {"email", "é@x"}, {"role", ""}, {"apiUrl", "→"},
                        {"list", nlohmann::json::array()}, {"obj", nlohmann::json::object()}};
  const std::string expected =
      "{\n  \"apiUrl\": \"→\",\n  \"email\": \"é@x\",\n  \"list\": [],\n  \"loggedIn\": true,\n"
      "  \"obj\": {},\n  \"role\": \"\"\n}\n";
  for (auto out : {StdCapture::Out::Terminal, StdCapture::Out::File}) {
    if (out == StdCapture::Out::Terminal && !kTerminals) continue;
    StdCapture cap(out);
    bool built = false;
    print_result(OutputMode::Json, doc, [&] { built = true; return std::string("text"); });
    EXPECT_FALSE(built) << "the text must not be built in JSON mode";
    std::string want = expected;
    if (out == StdCapture::Out::Terminal)
      for (std::size_t at = 0; (at = want.find('\n', at)) != std::string::npos; at += 2) want.insert(at, "\r");
    EXPECT_EQ(cap.out(), want);
  }
}

TEST_F(OutputTest, EmptyTextPrintsNothingAndNotesGoToStderr) {
  StdCapture cap(StdCapture::Out::File);
  print_result(OutputMode::Text, nullptr, "");
  print_result(OutputMode::Text, nullptr, "line one\nline two");
  print_note(OutputMode::Text, "  uploading…");
  print_note(OutputMode::Json, "never shown");
  EXPECT_EQ(cap.out(), "line one\nline two\n");
  EXPECT_EQ(cap.err(), "  uploading…\n");
}

TEST_F(OutputTest, FailureReportTextAndJson) {
  Error plain("Not logged in. Run `drovan login`, or set DROVAN_TOKEN");
  Error wrapped("uploading", Error("context", Error(ApiError{401, "token expired"})));
  Error rebuilt(Error(ApiError{401, "token expired"}).message());  // a new message: no status
  struct Case {
    const Error& error;
    OutputMode mode;
    std::string expected;
  } cases[] = {
      {plain, OutputMode::Text, "✖ Not logged in. Run `drovan login`, or set DROVAN_TOKEN\n"},
      {plain, OutputMode::Json, "{\"error\":\"Not logged in. Run `drovan login`, or set DROVAN_TOKEN\",\"status\":null}\n"},
      {wrapped, OutputMode::Text, "✖ uploading: context: token expired\nSession expired or invalid — run: drovan login\n"},
      {wrapped, OutputMode::Json, "{\"error\":\"uploading: context: token expired\",\"status\":401}\n"},
      {rebuilt, OutputMode::Text, "✖ token expired\n"},
  };
  for (const auto& c : cases) {
    StdCapture cap(StdCapture::Out::File);
    report_failure(c.error, c.mode);
    EXPECT_EQ(cap.err(), c.expected);
    EXPECT_EQ(cap.out(), "");
  }
  if (!kTerminals) return;
  StdCapture tty(StdCapture::Out::Terminal);
  report_failure(Error(ApiError{401, "bad"}), OutputMode::Text);
  EXPECT_EQ(tty.err(), "\x1b[31m✖\x1b[0m bad\n\x1b[33mSession expired or invalid — run: drovan login\x1b[0m\n");
}

// A service's text may hold sequences a terminal acts on (one set the
// window title): at a terminal they are shown escaped, elsewhere passed on.
TEST_F(OutputTest, ControlCharactersAreShownEscapedAtATerminal) {
  enum class Print { Failure, Result, Note };
  using Out = StdCapture::Out;
  struct Case {
    const char* what;
    Print print;
    Out out;
    OutputMode mode;
    std::string text;
    std::string shown;  // on the stream the text goes to
  };
  const std::string red_cross = "\x1b[31m✖\x1b[0m ";
  for (const Case& c : {
           Case{"window title", Print::Failure, Out::Terminal, OutputMode::Text, "\x1b]0;pwned\x07 gone",
                red_cross + "\\x1b]0;pwned\\x07 gone\n"},
           Case{"C0 edges, DEL, C1 edges", Print::Failure, Out::Terminal, OutputMode::Text,
                std::string("a\0", 2) + "b\x1f \x7f\u0080\u009f\u00a0~",
                red_cross + "a\\x00b\\x1f \\x7f\\u{80}\\u{9f}\u00a0~\n"},
           Case{"line feed and tab stay, carriage return does not", Print::Failure, Out::Terminal, OutputMode::Text,
                "one\ntwo\tthree\rfour", red_cross + "one\ntwo\tthree\\x0dfour\n"},
           Case{"bytes that are not UTF-8, and text that is", Print::Failure, Out::Terminal, OutputMode::Text,
                "\xff\xc2 \\x1b é→✔", red_cross + "\\xff\\xc2 \\x1b é→✔\n"},
           Case{"redirected: passed on", Print::Failure, Out::File, OutputMode::Text, "\x1b]0;t\x07",
                "✖ \x1b]0;t\x07\n"},
           Case{"JSON escapes it already", Print::Failure, Out::Terminal, OutputMode::Json, "\x1b]0;t\x07",
                "{\"error\":\"\\u001b]0;t\\u0007\",\"status\":500}\n"},
           Case{"a result keeps its own styles only", Print::Result, Out::Terminal, OutputMode::Text,
                "site \x1b[2J\x1b[1;31m", "\x1b[1msite \\x1b[2J\\x1b[1;31m\x1b[0m\r\n"},
           Case{"a redirected result is passed on", Print::Result, Out::File, OutputMode::Text, "site \x1b[2J",
                "site \x1b[2J\n"},
           Case{"a note", Print::Note, Out::Terminal, OutputMode::Text, "v\x1b[31m1",
                "\x1b[90mv\\x1b[31m1\x1b[0m\n"},
       }) {
    if (c.out == Out::Terminal && !kTerminals) continue;
    StdCapture cap(c.out);
    switch (c.print) {
      case Print::Failure: report_failure(Error(ApiError{500, c.text}), c.mode); break;
      case Print::Result:
        print_result(c.mode, nullptr, [&] { return paint(c.mode, style::kBold, c.text); });
        break;
      case Print::Note: print_note(c.mode, c.text); break;
    }
    EXPECT_EQ(c.print == Print::Result ? cap.out() : cap.err(), c.shown) << c.what;
  }

  // Without colour the text is still escaped.
  if (!kTerminals) return;
  testing::set_env("NO_COLOR", "");
  StdCapture cap(StdCapture::Out::Terminal);
  report_failure(Error(ApiError{500, "\x1b[8m"}), OutputMode::Text);
  EXPECT_EQ(cap.err(), "✖ \\x1b[8m\n");
}

TEST_F(OutputTest, PromptLineRefusesWithoutATerminal) {
  // The test runner's standard input is not a terminal under ctest; make sure.
#ifdef _WIN32
  int saved = ::_dup(0);
  int null_fd = ::_wopen(L"NUL", _O_RDONLY);
  ::_dup2(null_fd, 0);
  ::_close(null_fd);
  ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
#else
  int saved = ::dup(0);
  int null_fd = ::open("/dev/null", O_RDONLY);
  ::dup2(null_fd, 0);
  ::close(null_fd);
#endif
  try {
    prompt_line("Email: ");
    ADD_FAILURE() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "Email (no terminal to ask on; pass it as a flag)");
  }
#ifdef _WIN32
  ::_dup2(saved, 0);
  ::_close(saved);
  ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
#else
  ::dup2(saved, 0);
  ::close(saved);
#endif
}

TEST_F(OutputTest, StatusLineIsLiveOnlyInTextModeWithStderrAtATerminal) {
  struct Case {
    OutputMode mode;
    StdCapture::Err err;
    std::string expected;  // on the terminal, or in the file
  } cases[] = {
      // Drawn, blanked, then the note; the terminal turns "\n" into "\r\n".
      {OutputMode::Text, StdCapture::Err::Terminal,
       "\r  packing… 0/3 files\r" + std::string(20, ' ') + "\r  packed 3 files (0.0 MB)\r\n"},
      {OutputMode::Text, StdCapture::Err::File, "  packed 3 files (0.0 MB)\n"},
      {OutputMode::Json, StdCapture::Err::Terminal, ""},
      {OutputMode::Json, StdCapture::Err::File, ""},
  };
  for (const auto& c : cases) {
    if (c.err == StdCapture::Err::Terminal && !kTerminals) continue;
    StdCapture cap(StdCapture::Out::File, c.err);
    {
      StatusLine status(c.mode);
      EXPECT_EQ(status.live(), c.mode == OutputMode::Text && c.err == StdCapture::Err::Terminal);
      status.show([] { return std::string("  packing… 0/3 files"); });
      status.finish("  packed 3 files (0.0 MB)");
    }
    EXPECT_EQ(c.err == StdCapture::Err::Terminal ? cap.tty() : cap.err(), c.expected);
  }
}

#ifndef _WIN32
// At a terminal only: see StdCapture for Windows.
TEST_F(OutputTest, StatusLineRedrawsAtMostTenTimesASecond) {
  StdCapture cap(StdCapture::Out::File, StdCapture::Err::Terminal);
  int built = 0;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::milliseconds(0);
  {
    StatusLine status(OutputMode::Text);
    for (int i = 0; elapsed < std::chrono::milliseconds(350); ++i) {
      status.show([&] { ++built; return "  packing… " + std::to_string(i) + "/9 files"; });
      elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
  }
  std::string tty = cap.tty();
  // Each draw begins with a carriage return; the final blanking adds two.
  auto draws = static_cast<int>(std::count(tty.begin(), tty.end(), '\r')) - 2;
  EXPECT_EQ(draws, built) << "a text is built only to be drawn";
  EXPECT_GE(draws, 3);
  EXPECT_LE(draws, elapsed.count() / 100 + 1);
  EXPECT_EQ(testing::screen_of(tty), "");  // nothing stays when the work ends without a note
}

TEST_F(OutputTest, StatusLineCoversALongerLineItReplaces) {
  const std::string longer = "  uploading… 1.0 of 9.0 MB · 2.0 MB/s · 4 s left";
  const std::string shorter = "  uploading… 9.0 MB sent";
  StdCapture cap(StdCapture::Out::File, StdCapture::Err::Terminal);
  {
    StatusLine status(OutputMode::Text);
    status.show([&] { return longer; });
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    status.show([&] { return shorter; });
    status.finish("  uploading…");
  }
  std::string tty = cap.tty();
  EXPECT_NE(tty.find("\r" + shorter + std::string(48 - 24, ' ') + "\r"), std::string::npos) << tty;
  EXPECT_EQ(testing::screen_of(tty), "  uploading…\n");
}

TEST_F(OutputTest, StatusLineStaysNarrowerThanTheTerminal) {
  // 48 columns; a line that fills the width would wrap, and every redraw
  // would leave a row behind.
  const std::string line = "  uploading… 1.0 of 9.0 MB · 2.0 MB/s · 4 s left";
  struct Case {
    unsigned short columns;
    std::string drawn;
  } cases[] = {
      {0, line},  // the terminal does not say
      {49, line},
      {48, "  uploading… 1.0 of 9.0 MB · 2.0 MB/s · 4 s le…"},
      {20, "  uploading… 1.0 o…"},
  };
  for (const auto& c : cases) {
    StdCapture cap(StdCapture::Out::File, StdCapture::Err::Terminal);
    cap.set_columns(c.columns);
    {
      StatusLine status(OutputMode::Text);
      status.show([&] { return line; });
    }
    std::string tty = cap.tty();
    EXPECT_EQ(tty.substr(0, tty.find('\r', 1)), "\r" + c.drawn) << c.columns;
  }
}
#endif

}  // namespace
}  // namespace drovan

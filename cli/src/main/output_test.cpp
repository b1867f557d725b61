#include "main/output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

namespace drovan {
namespace {

using testing::TempDir;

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

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("NO_COLOR"); }
};

TEST_F(OutputTest, ColourOnlyInTextModeAtATerminalWithoutNoColor) {
  {
    StdCapture cap(StdCapture::Out::Terminal);
    EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "\x1b[1mx\x1b[0m");
    EXPECT_EQ(paint(OutputMode::Json, style::kBold, "x"), "x");
    // Nested pieces are wrapped whole; nothing looks inside.
    EXPECT_EQ(paint(OutputMode::Text, style::kYellow, "a" + paint(OutputMode::Text, style::kBold, "b") + "c"),
              "\x1b[33ma\x1b[1mb\x1b[0mc\x1b[0m");
    ::setenv("NO_COLOR", "", 1);  // presence alone turns colour off, decided at each call
    EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "x");
  }
  StdCapture redirected(StdCapture::Out::File);
  EXPECT_EQ(paint(OutputMode::Text, style::kBold, "x"), "x");
}

TEST_F(OutputTest, JsonResultIsPrettySortedRawUtf8) {
  StdCapture cap(StdCapture::Out::Terminal);
  nlohmann::json doc = {{"loggedIn", true}, {"email", "é@x"}, {"role", ""}, {"apiUrl", "→"},
                        {"list", nlohmann::json::array()}, {"obj", nlohmann::json::object()}};
  bool built = false;
  print_result(OutputMode::Json, doc, [&] { built = true; return std::string("text"); });
  EXPECT_FALSE(built) << "the text must not be built in JSON mode";
  EXPECT_EQ(cap.out(),
            "{\r\n  \"apiUrl\": \"→\",\r\n  \"email\": \"é@x\",\r\n  \"list\": [],\r\n  \"loggedIn\": true,\r\n"
            "  \"obj\": {},\r\n  \"role\": \"\"\r\n}\r\n");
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
  ::setenv("NO_COLOR", "", 1);
  StdCapture cap(StdCapture::Out::Terminal);
  report_failure(Error(ApiError{500, "\x1b[8m"}), OutputMode::Text);
  EXPECT_EQ(cap.err(), "✖ \\x1b[8m\n");
}

TEST_F(OutputTest, PromptLineRefusesWithoutATerminal) {
  // The test runner's standard input is not a terminal under ctest; make sure.
  int saved = ::dup(0);
  int null_fd = ::open("/dev/null", O_RDONLY);
  ::dup2(null_fd, 0);
  ::close(null_fd);
  try {
    prompt_line("Email: ");
    ADD_FAILURE() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "Email (no terminal to ask on; pass it as a flag)");
  }
  ::dup2(saved, 0);
  ::close(saved);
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

}  // namespace
}  // namespace drovan

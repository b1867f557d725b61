// The console is reached through CONIN$ and CONOUT$, which name it even
// when standard input and output are redirected, and read and written in
// UTF-16 so that typed text arrives as the person typed it.
#include <windows.h>

#include "base/terminal.h"
#include "common/error.h"
#include "common/win32.h"

namespace drovan::platform {
namespace {

// What the console-control handler needs to give the console its echo back.
HANDLE g_console_in = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;

BOOL WINAPI restore_echo(DWORD) {
  if (g_console_in != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_console_in, g_saved_mode);
  return FALSE;  // the default handler then ends the process
}

class EchoOff {
 public:
  explicit EchoOff(HANDLE in) : in_(in) {
    if (!::GetConsoleMode(in, &saved_)) throw win32::error_of("reading the terminal's settings", ::GetLastError());
    g_console_in = in;
    g_saved_mode = saved_;
    ::SetConsoleCtrlHandler(restore_echo, TRUE);
    DWORD quiet = (saved_ | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    if (!::SetConsoleMode(in, quiet)) {
      DWORD err = ::GetLastError();
      restore();
      throw win32::error_of("switching the terminal's echo off", err);
    }
  }
  ~EchoOff() { restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void restore() {
    ::SetConsoleMode(in_, saved_);
    ::SetConsoleCtrlHandler(restore_echo, FALSE);
    g_console_in = INVALID_HANDLE_VALUE;
  }

  HANDLE in_;
  DWORD saved_ = 0;
};

win32::Handle open_console(const wchar_t* name, DWORD access) {
  return win32::Handle(::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
}

void write_console(HANDLE out, std::string_view text) {
  std::wstring wide = win32::widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD n = 0;
    if (!::WriteConsoleW(out, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr))
      throw win32::error_of("writing to the terminal", ::GetLastError());
    rest.remove_prefix(n);
  }
}

}  // namespace

std::string read_hidden_line(std::string_view prompt) {
  win32::Handle in = open_console(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
  win32::Handle out = open_console(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  if (!in || !out) throw win32::error_of("opening the terminal", ::GetLastError());
  std::wstring line;
  {
    // Echo goes off before the question shows, so nothing typed in answer
    // to it can appear.
    EchoOff quiet(in.get());
    write_console(out.get(), prompt);
    wchar_t buf[256];
    for (;;) {
      DWORD n = 0;
      if (!::ReadConsoleW(in.get(), buf, static_cast<DWORD>(std::size(buf)), &n, nullptr))
        throw win32::error_of("reading the terminal", ::GetLastError());
      if (n == 0) break;
      line.append(buf, n);
      if (line.back() == L'\n') break;
    }
  }
  // The Enter was not echoed either; move to a new line as the person expects.
  write_console(out.get(), "\r\n");
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return win32::narrow(line);
}

std::string read_stdin_line() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (in != nullptr && in != INVALID_HANDLE_VALUE && ::GetConsoleMode(in, &mode)) {
    // A console delivers a whole line at a time, in UTF-16.
    std::wstring line;
    wchar_t c;
    for (;;) {
      DWORD n = 0;
      if (!::ReadConsoleW(in, &c, 1, &n, nullptr))
        throw win32::error_of("reading standard input", ::GetLastError());
      if (n == 0 || c == L'\n') break;
      line += c;
    }
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Ctrl+Z at the start of a line is how a console ends its input.
    if (line.starts_with(L'\x1a')) return std::string();
    return win32::narrow(line);
  }
  // A pipe or file: bytes, read one at a time so that nothing after the
  // line is taken from it.
  std::string line;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!::ReadFile(in, &c, 1, &n, nullptr)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return line;
      throw win32::error_of("reading standard input", err);
    }
    if (n == 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace drovan::platform

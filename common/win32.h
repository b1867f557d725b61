#pragma once
// Windows only: the one place where the system's UTF-16 meets the program's
// UTF-8, and where the system's error codes become the program's errors.
// Every *_win32.cpp converts names, environment values and messages here and
// nowhere else.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace drovan::win32 {

// UTF-8 to UTF-16. Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);
// UTF-16 to UTF-8, except that an unpaired surrogate becomes the three
// bytes UTF-8 would give its value (which are not UTF-8), so that a check
// for valid text refuses it rather than reading U+FFFD in its place.
std::string narrow_keeping_invalid(std::wstring_view wide);

// Appends one argument to a command line for CreateProcessW, quoted so that
// the C runtime's parser (CommandLineToArgvW's rules) gives it back
// unchanged: backslashes are literal except before a quote, where they and
// the quote are escaped.
void append_quoted_argument(std::wstring& command_line, std::wstring_view arg);

// A path in the form the wide file functions take whatever its length:
// absolute, backslashes, and the "\\?\" prefix once it is longer than the
// old limit of 260 characters.
std::wstring native_path(const std::filesystem::path& path);

// The same form for a path whose last components came from a directory
// listing: taken literally, so that a name the ordinary form would alter (a
// final dot or space, a device name such as "con.txt") names that file.
// Only "." and ".." are resolved, as the ordinary form would.
std::wstring literal_path(const std::filesystem::path& path);
// A path as people know it, without the prefix of those forms.
std::wstring shown_path(std::wstring_view native);

// The errno value that says the same as a Windows error code, so that both
// builds word a failure alike ("Permission denied", "No such file or
// directory"); 0 when there is none.
int errno_of(DWORD code);
// The failure as the program reports it: the errno text when there is one,
// the system's own text otherwise.
Error error_of(DWORD code);
Error error_of(std::string context, DWORD code);

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset() {
    if (*this) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  // Gives up ownership without closing.
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace drovan::win32

// Windows keeps two copies of the environment: the process's own (UTF-16,
// which the program reads) and the C runtime's (which getenv and the time
// zone functions read). Both are changed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/environment.h"

namespace drovan::testing {
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

void set_env(const char* name, std::string_view value) {
  std::wstring wname = widen(name), wvalue = widen(value);
  // The C runtime drops a variable set to nothing; the process keeps it
  // (set but empty), so the process's copy is written last.
  ::_wputenv((wname + L"=" + wvalue).c_str());
  ::SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

void set_env_not_text(const char* name) {
  std::wstring wname = widen(name), wvalue = L"bad";
  wvalue += static_cast<wchar_t>(0xD800);
  ::_wputenv((wname + L"=" + wvalue).c_str());
  ::SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

void unset_env(const char* name) {
  std::wstring wname = widen(name);
  ::_wputenv((wname + L"=").c_str());
  ::SetEnvironmentVariableW(wname.c_str(), nullptr);
}

}  // namespace drovan::testing

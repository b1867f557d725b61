// Temporary directories on Windows. Everything here goes through the
// literal "\\?\" form of a path: tests make paths longer than the old limit
// of 260 characters and names the ordinary form would alter ("page.",
// "con"), and must get exactly the file they name.
#include <windows.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "support/temp_dir.h"

namespace drovan::testing {
namespace {

std::wstring literal(const std::filesystem::path& path) {
  std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::current_path() / path;
  std::wstring p = abs.lexically_normal().native();
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  while (p.size() > 3 && p.back() == L'\\') p.pop_back();
  if (p.starts_with(L"\\\\?\\")) return p;
  if (p.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + p.substr(2);
  return L"\\\\?\\" + p;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p) {
  throw std::runtime_error(what + " " + text_of(p) + " (Windows error " + std::to_string(::GetLastError()) + ")");
}

// Tests may leave read-only files behind; Windows deletes neither them nor
// a folder that still holds anything. Links and junctions are removed
// themselves, never entered.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + data.cFileName;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      if (folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) remove_tree(path);
      else if (folder) ::RemoveDirectoryW(path.c_str());
      else ::DeleteFileW(path.c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("drovan-test-" + std::to_string(rd()));
    // Creating it is the test of whether the name was free.
    if (std::filesystem::create_directory(candidate)) {
      // Canonical, so that tests can compare it with paths the program prints.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() { remove_tree(literal(path_)); }

std::string read_file(const std::filesystem::path& p) {
  HANDLE h = ::CreateFileW(literal(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot read", p);
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  ::CloseHandle(h);
  return out;
}

void write_file(const std::filesystem::path& p, std::string_view content) {
  HANDLE h = ::CreateFileW(literal(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot write", p);
  DWORD n = 0;
  bool ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) && n == content.size();
  ::CloseHandle(h);
  if (!ok) fail("cannot write", p);
}

void make_directories(const std::filesystem::path& p) {
  if (p.empty()) return;
  const std::wstring native = literal(p);
  DWORD attrs = ::GetFileAttributesW(native.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (p.has_relative_path() && p.parent_path() != p) make_directories(p.parent_path());
  if (!::CreateDirectoryW(native.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    fail("cannot create", p);
}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool directory) {
  std::wstring to = target.native();
  for (auto& c : to)
    if (c == L'/') c = L'\\';
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!::CreateSymbolicLinkW(literal(link).c_str(), to.c_str(), flags)) return false;
  DWORD attrs = ::GetFileAttributesW(literal(link).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((literal(dir) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) fail("cannot list", dir);
  do {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(text_of(std::filesystem::path(name)));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path path_of(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string text_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace drovan::testing

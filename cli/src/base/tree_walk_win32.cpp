#include <windows.h>

#include <string>
#include <vector>

#include "base/tree_walk.h"
#include "common/error.h"
#include "common/win32.h"

namespace drovan::fs {
namespace {

[[noreturn]] void fail(const std::wstring& path, DWORD err) {
  throw Error("IO error for operation on " + win32::narrow(path) + ": " + win32::error_of(err).message());
}

// A reparse point is a symbolic link or a junction (or a cloud placeholder);
// like a link on the other build, it is reported and never entered.
EntryType type_of(const WIN32_FIND_DATAW& d) {
  if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)
      return EntryType::Symlink;
    return EntryType::Other;
  }
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::Directory;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryType::Other;
  return EntryType::File;
}

}  // namespace

void walk_tree(const std::filesystem::path& root, const std::function<Descend(const WalkEntry&)>& visit) {
  // Directories still to list, as UTF-8 paths below the root. Each
  // directory is read completely and closed before the next is opened, so
  // the depth of the tree costs no handles and no call stack.
  std::vector<std::string> pending{""};
  std::wstring base = win32::native_path(root);
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  std::string name, relative;
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    std::wstring dir_path = base;
    if (!rel.empty()) {
      std::wstring wrel = win32::widen(rel);
      for (auto& c : wrel)
        if (c == L'/') c = L'\\';
      dir_path += L'\\' + wrel;
    }
    // Long listings leave the old 260-character limit behind quickly.
    std::wstring pattern = win32::native_path(std::filesystem::path(dir_path + L"\\*"));
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) continue;  // an empty volume root has not even "."
      fail(dir_path, err);
    }
    struct Closer {
      HANDLE h;
      ~Closer() { ::FindClose(h); }
    } closer{find};
    do {
      std::wstring_view wname = data.cFileName;
      if (wname == L"." || wname == L"..") continue;
      name = win32::narrow(wname);
      relative.assign(rel);
      if (!rel.empty()) relative += '/';
      relative += name;
      EntryType type = type_of(data);
      if (visit(WalkEntry{name, relative, type}) == Descend::Yes && type == EntryType::Directory)
        pending.push_back(relative);
    } while (::FindNextFileW(find, &data));
    if (DWORD err = ::GetLastError(); err != ERROR_NO_MORE_FILES) fail(dir_path, err);
  }
}

}  // namespace drovan::fs

// The walk over Windows' directory listings. Each directory is listed
// through the literal "\\?\" form of its path, so that any length works and
// a name the ordinary form would alter (a final dot, a device name) is
// entered as itself. A name that holds a character Windows cannot store
// (which a Unix folder seen through wine, or a network share, can show)
// could be opened only as some other file or not at all: where the caller
// wants such an entry, the walk fails with its path instead.
#include <windows.h>

#include <string>
#include <vector>

#include "base/tree_walk.h"
#include "common/error.h"
#include "common/win32.h"

namespace drovan::fs {
namespace {

[[noreturn]] void fail(const std::wstring& path, const std::string& message) {
  throw Error("IO error for operation on " + win32::narrow(win32::shown_path(path)) + ": " + message);
}

[[noreturn]] void fail(const std::wstring& path, DWORD err) { fail(path, win32::error_of(err).message()); }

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

// Control characters and <>:"/\|?* have no place in a Windows file name.
bool storable(std::wstring_view name) {
  for (wchar_t c : name)
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) return false;
  return true;
}

}  // namespace

void walk_tree(const std::filesystem::path& root, const std::function<Descend(const WalkEntry&)>& visit) {
  // Directories still to list, as UTF-8 paths below the root. Each
  // directory is read completely and closed before the next is opened, so
  // the depth of the tree costs no handles and no call stack.
  std::vector<std::string> pending{""};
  std::wstring base = win32::literal_path(root);
  while (!base.empty() && base.back() == L'\\') base.pop_back();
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
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW((dir_path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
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
      if (visit(WalkEntry{name, relative, type}) == Descend::No) continue;
      if (type != EntryType::File && type != EntryType::Directory) continue;
      if (!storable(wname)) fail(dir_path + L'\\' + std::wstring(wname), "not a valid file name on Windows");
      if (type == EntryType::Directory) pending.push_back(relative);
    } while (::FindNextFileW(find, &data));
    if (DWORD err = ::GetLastError(); err != ERROR_NO_MORE_FILES) fail(dir_path, err);
  }
}

}  // namespace drovan::fs

#pragma once
// A walk over every entry below a directory that never follows symbolic
// links and lets the caller keep it out of any subdirectory.
#include <filesystem>
#include <functional>
#include <string_view>

namespace drovan::fs {

enum class EntryType { File, Directory, Symlink, Other };

struct WalkEntry {
  std::string_view name;      // the entry's own name, as the system spells it
  std::string_view relative;  // its path below the root, components joined by "/"
  EntryType type;             // of the entry itself, never of a link's target
};

enum class Descend { Yes, No };

// Calls `visit` once for every entry below `root` (not for `root` itself),
// in no particular order. For a directory, the answer decides whether its
// entries are visited; for a file, it says whether the caller will use it.
// Any failure (a directory that cannot be opened or listed, an entry whose
// type cannot be read; on Windows, a file or directory the caller wants
// whose name holds a character Windows cannot store) ends the walk with the
// error "IO error for operation on <path>: <system message>".
void walk_tree(const std::filesystem::path& root, const std::function<Descend(const WalkEntry&)>& visit);

}  // namespace drovan::fs

#pragma once
// The glob dialect of the ignore file, translated to regular expressions.
//
//   *      any run of characters, "/" included
//   ?      any one character, "/" included
//   **     as a whole path component: any number of components, none
//          included; anywhere else the same as *
//   [abc] [a-z] [!abc]   one character of (or not of) a class
//   {a,b}  either alternative; no nesting; an empty alternative matches
//          nothing
//
// Everything else, the backslash included, stands for itself.
#include <string>
#include <string_view>

namespace drovan::packer {

// An RE2 pattern that matches exactly the paths the glob matches, when
// anchored at both ends and with "." matching a newline. Throws
// "error parsing glob '<glob>': <reason>" for a glob that is not valid.
std::string glob_to_regex(std::string_view glob);

// The longest run of characters that every path the glob matches holds as
// it stands ("docs/" for docs/*.md; "b" for **/b, whose "/" may be absent);
// empty when there is none, as for * or [ab]?.
std::string required_text(std::string_view glob);

// True when the glob holds no character with a special meaning, so that it
// matches only the path spelled exactly like it.
bool is_literal_glob(std::string_view glob);

}  // namespace drovan::packer

# cmake -DOUT=<file.cpp> -DFUNCTION=<name> -DFILES=<a;b;...> -P embed_files.cmake
# Writes a C++ source whose function returns the files' bytes, concatenated,
# as a std::string_view (followed by a NUL that the view does not count).
set(hex "")
set(size 0)
foreach(f IN LISTS FILES)
  file(READ ${f} part HEX)
  string(APPEND hex ${part})
  file(SIZE ${f} n)
  math(EXPR size "${size} + ${n}")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
"// Generated at build time; do not edit.
#include <cstddef>
#include <string_view>

namespace drovan::embedded {
namespace {
const unsigned char kBytes[] = {
${bytes}0x00};
}  // namespace
std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }
}  // namespace drovan::embedded
")
file(RENAME ${OUT}.tmp ${OUT})

// Windows hands a program its arguments as UTF-16. The narrow argv the C
// runtime would build from them turns an unpaired surrogate into U+FFFD, so
// two different passwords could arrive as one; taking the wide arguments
// keeps such text recognisably invalid, and it is refused as on Linux.
#include <string>
#include <vector>

#include "base/platform.h"
#include "common/win32.h"
#include "main/entry.h"

int wmain(int argc, wchar_t** argv) {
  drovan::platform::prepare_console();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(drovan::win32::narrow_keeping_invalid(argv[i]));
  return drovan::run(std::move(args));
}

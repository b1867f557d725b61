#pragma once
// Debian's headless Chromium as the browser tests start it. Besides
// headless, no sandbox (the tests may run as root) and no GPU, the flags
// keep it from reaching out to the network on its own: on a machine with
// no way out, such attempts fail by the dozen and slow every start.
#include <string>
#include <vector>

namespace drovan::testing {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// The program and its flags, with `profile` as a fresh user-data folder;
// the caller appends its own flags and the page to open.
inline std::vector<std::string> chromium_command(const std::string& profile) {
  return {kChromium,
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          "--no-first-run",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--user-data-dir=" + profile};
}

}  // namespace drovan::testing

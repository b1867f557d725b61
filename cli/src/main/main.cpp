#include <string>
#include <vector>

#include "base/platform.h"
#include "main/entry.h"

int main(int argc, char** argv) {
  drovan::platform::prepare_console();
  return drovan::run(std::vector<std::string>(argv + 1, argv + argc));
}

#include "base/platform.h"
#include "main/entry.h"

int main(int argc, char** argv) {
  drovan::platform::prepare_console();
  return drovan::run(argc, argv);
}

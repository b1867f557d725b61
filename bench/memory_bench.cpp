// Peak memory of packing one 1 GiB text file: the file is streamed, so the
// peak should stay within the archive's size plus 64 MiB. The packing runs
// in a child process whose peak resident size the parent reads.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "packer/site_archive.h"

namespace fs = std::filesystem;

int main() {
  fs::path site = bench::one_gib_site();
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::uint64_t size = drovan::packer::build_site_archive(site, {"big.txt"}).size();
    if (::write(fds[1], &size, sizeof size) != sizeof size) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::uint64_t archive = 0;
  if (::read(fds[0], &archive, sizeof archive) != sizeof archive) return 1;
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
  double bound = static_cast<double>(archive) + (64 << 20);
  std::printf("memory: packing one 1 GiB text file\n");
  std::printf("  archive %.1f MiB, peak resident %.1f MiB, bound (archive + 64 MiB) %.1f MiB: %s\n",
              archive / 1048576.0, peak / 1048576.0, bound / 1048576.0, peak <= bound ? "within" : "OVER");
  return 0;
}

// drovan-server: prints the base URL it serves on (one line on standard
// output, then flushed, so scripts and tests can wait for it) and serves
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "app/options.h"
#include "app/service.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  std::optional<drovan::server::ServiceOptions> options = drovan::server::parse_options(argc, argv, exit_code);
  if (!options) return exit_code;

  // Signals are taken by one thread with sigwait, where stopping the server
  // is safe; every other thread inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    drovan::server::Service service(*options);
    service.bind();
    std::cout << "drovan-server " DROVAN_VERSION " serving " << service.base_url() << " (data in "
              << options->data_dir.string() << ")" << std::endl;
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      service.stop();
    });
    service.run();
    // run() also ends when the server fails; wake the waiter either way.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  } catch (const std::exception& e) {
    std::cerr << "drovan-server: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

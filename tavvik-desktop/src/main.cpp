// tavvik-desktop: the journal in one window, with its API server on a
// loopback port for this run only.

#include "host.h"

int main(int argc, char** argv) {
  using namespace tavvik::desktop;
  HostSetup setup;
  setup.make_services = [](const QString&) { return make_qt_services(); };
  return run_host(argc, argv, setup);
}

#pragma once
// The host's run from start to exit, shared by the shipped program and the
// smoke-test build, which differ only in the platform services they hand in
// and what they attach to the window.

#include <functional>

#include <QString>

#include "services/platform.h"

namespace tavvik::desktop {

class MainWindow;

struct HostSetup {
  // Called once the data directory is known, before anything uses a service.
  std::function<PlatformServices(const QString& data_dir)> make_services;
  // Called with the window after the server has started, before it shows.
  std::function<void(MainWindow&)> on_window;
};

// Runs the application until its event loop ends; the exit status.
int run_host(int argc, char** argv, const HostSetup& setup);

}  // namespace tavvik::desktop

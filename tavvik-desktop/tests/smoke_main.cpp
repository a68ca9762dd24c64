// tavvik-desktop-smoke: the host with the recording platform fakes and the
// page check hook, for scripts/test.d/30-desktop. Never shipped.

#include <QDir>

#include "host.h"
#include "support/fake_services.h"
#include "support/smoke_run.h"

int main(int argc, char** argv) {
  using namespace tavvik::desktop;
  HostSetup setup;
  setup.make_services = [](const QString& data_dir) {
    return make_services_from_env(QDir(data_dir).filePath(QStringLiteral("desktop-fakes.jsonl")));
  };
  setup.on_window = [](MainWindow& window) {
    if (SmokeRun::requested()) {
      new SmokeRun(&window, qEnvironmentVariable("TAVVIK_DESKTOP_SMOKE"),
                   qEnvironmentVariable("TAVVIK_DESKTOP_SCREENSHOT"));
    }
  };
  return run_host(argc, argv, setup);
}

#include "host.h"

#include <QApplication>
#include <QIcon>

#include "tavvik/log.h"

#include "app_scheme.h"
#include "main_window.h"
#include "services/due_reminder_shower.h"
#include "startup.h"
#include "timings.h"

namespace tavvik::desktop {

int run_host(int argc, char** argv, const HostSetup& setup) {
  timings::mark("main");
  tavvik::log::init_from_env(false);
  register_app_scheme();

  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppId));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/web/apple-touch-icon.png")));

  const auto data_dir = resolve_data_dir();
  const QString data_dir_text = QString::fromStdString(data_dir.string());
  PlatformServices services = setup.make_services(data_dir_text);
  DueReminderShower reminders(*services.notifier);
  auto server = EmbeddedServer::bind(data_dir, resolve_web_dist_dir(), reminders.callback());

  MainWindow window(server->info(), services, data_dir_text);
  QObject::connect(server.get(), &EmbeddedServer::failed, &window,
                   &MainWindow::show_startup_failure);
  server->start();
  if (setup.on_window) setup.on_window(window);
  window.show();
  const int status = app.exec();
  // The loop may be waiting on the main thread for a notifier that will not
  // answer any more; let it go before the server joins it.
  reminders.close();
  return status;
}

}  // namespace tavvik::desktop

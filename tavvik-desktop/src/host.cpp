#include "host.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWebEngineView>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "tavvik/log.h"
#include "tavvik/server_task.h"

#include "api_download.h"
#include "app_scheme.h"
#include "engine_env.h"
#include "files/host_texts.h"
#include "files/side_record.h"
#include "main_window.h"
#include "services/due_reminder_shower.h"
#include "startup.h"
#include "termination.h"
#include "timings.h"

namespace tavvik::desktop {
namespace {

// The core keeps up to 64 MB of freed heap for the next big reply, which
// suits a server under load; a window waits on its user. So freed heap at the
// top of an arena goes back at once, and what lies between used blocks once
// the page has loaded and then every minute.
void keep_little_freed_heap() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

void hand_back_freed_heap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

int run_host(int argc, char** argv, const HostSetup& setup) {
  timings::mark("main");
  tavvik::log::init_from_env(false);
  tavvik::raise_descriptor_limit();
  register_app_scheme();
  apply_engine_env();

  QApplication app(argc, argv);
  timings::mark("application_made");
  end_loop_on_termination_signals();
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppId));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/web/apple-touch-icon.png")));

  const auto data_dir = resolve_data_dir();
  const QString data_dir_text = QString::fromStdString(data_dir.string());
  PlatformServices services = setup.make_services(data_dir_text);
  DueReminderShower reminders(*services.notifier);
  // Bound, and the data folder locked by the core, before the host touches
  // anything in it.
  auto server = EmbeddedServer::bind(data_dir, resolve_web_dist_dir(), reminders.callback());
  const bool folder_held = server->holds_data_folder();
  // What saves of a host that was killed left goes now; this run's saves
  // still under way at its end go once the window has gone, before the core
  // lets the folder go. A host refused the folder lists and removes nothing.
  if (folder_held) start_side_record(data_dir_text);
  struct SideRecordEnd {
    ~SideRecordEnd() { stop_side_record(); }
  } side_record_end;
  // The host's own reasons follow the page's language.
  set_ui_locale_source([s = server.get()] { return s->ui_locale(); });
  keep_little_freed_heap();
  // The database opens while the web engine starts; a failure arrives queued,
  // after the window is connected.
  server->start();

  MainWindow window(server->info(), services, folder_held ? data_dir_text : QString());
  window.api_downloads()->set_backup_record(server.get());
  QObject::connect(server.get(), &EmbeddedServer::failed, &window,
                   &MainWindow::show_startup_failure);
  if (setup.on_window) setup.on_window(window);
  QTimer trim;
  QObject::connect(&trim, &QTimer::timeout, &hand_back_freed_heap);
  QObject::connect(window.view(), &QWebEngineView::loadFinished, &trim, [&trim] {
    if (trim.isActive()) return;
    QTimer::singleShot(1'000, &trim, &hand_back_freed_heap);
    trim.start(60'000);
  });
  window.show();
  timings::mark("window_shown");
  const int status = app.exec();
  // The loop may be waiting on the main thread for a notifier that will not
  // answer any more; let it go before the server joins it.
  reminders.close();
  set_ui_locale_source(nullptr);
  return status;
}

}  // namespace tavvik::desktop

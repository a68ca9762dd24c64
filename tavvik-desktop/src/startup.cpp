#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>

#include "tavvik/log.h"
#include "tavvik/util/text.h"

#include "timings.h"

namespace tavvik::desktop {

std::filesystem::path resolve_data_dir() {
  if (const char* v = std::getenv("TAVVIK_DATA_DIR"); v && !util::is_blank(v)) {
    return std::filesystem::path(v);
  }
  const QString app_data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!app_data.isEmpty()) return std::filesystem::path(app_data.toStdString());
  return std::filesystem::path("./tavvik-data");
}

namespace {

bool holds_index(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto st = std::filesystem::status(dir / "index.html", ec);
  return !ec && std::filesystem::exists(st);
}

}  // namespace

std::optional<std::filesystem::path> resolve_web_dist_dir() {
  std::vector<std::filesystem::path> candidates;
  if (const char* v = std::getenv("TAVVIK_WEB_DIST_DIR")) candidates.emplace_back(v);
  // Installed layout: <prefix>/bin/tavvik-desktop and <prefix>/share/<id>/.
  const QString resources =
      QDir(QCoreApplication::applicationDirPath())
          .filePath(QStringLiteral("../share/%1").arg(QString::fromLatin1(kAppId)));
  if (QDir(resources).exists()) {
    const std::filesystem::path root(QDir::cleanPath(resources).toStdString());
    candidates.push_back(root / "web-dist");
    candidates.push_back(root / "dist");
  }
#ifdef TAVVIK_SOURCE_WEB_DIST
  candidates.emplace_back(TAVVIK_SOURCE_WEB_DIST);
#endif
  for (const auto& dir : candidates) {
    if (holds_index(dir)) return dir;
  }
  return std::nullopt;
}

std::unique_ptr<EmbeddedServer> EmbeddedServer::bind(
    const std::filesystem::path& data_dir, std::optional<std::filesystem::path> web_dist_dir,
    services::notifications::ShowNotification show_reminder) {
  ServerTaskOptions options;
  options.data_dir = data_dir;
  options.host = "127.0.0.1";
  options.port = 0;
  options.session_token = new_session_token();
  options.web_dist_dir = std::move(web_dist_dir);
  // The window shows the embedded files; the folder is only for the LAN server.
  options.serve_web_dist = false;
  options.show_due_reminder = std::move(show_reminder);

  auto task = ServerTask::bind(options);
  if (!task) {
    log::error("failed to bind local 127.0.0.1:0 port: " + task.error().debug_text());
    std::fprintf(stderr, "failed to bind local 127.0.0.1:0 port\n");
    std::exit(1);
  }
  timings::mark("listener_bound");
  std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
  server->task_ = std::move(*task);
  server->info_.base_url = server->task_->base_url();
  server->info_.session_token = *options.session_token;
  server->info_.data_dir = data_dir.string();
  log::info("Starting embedded tavvik-core on " + server->info_.base_url +
            " (data_dir=" + server->info_.data_dir + ")");
  return server;
}

void EmbeddedServer::start() {
  starter_ = std::thread([this] {
    auto served = task_->serve();
    if (served) {
      timings::mark("server_listening");
      return;
    }
    const std::string reason =
        "Failed to initialize tavvik-core state: " + served.error().debug_text();
    log::error(reason);
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(reason)] { Q_EMIT failed(text); },
        Qt::QueuedConnection);
  });
}

EmbeddedServer::~EmbeddedServer() {
  if (starter_.joinable()) starter_.join();
  if (task_) task_->stop();
}

}  // namespace tavvik::desktop

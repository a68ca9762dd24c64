#include "main_window.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "tavvik/log.h"

#include "api_download.h"
#include "app_page.h"
#include "app_scheme.h"
#include "bridge/host_bridge.h"
#include "timings.h"

namespace tavvik::desktop {
namespace {

QWebEngineProfile* make_profile(const QString& data_dir, const LocalConnectionInfo& info,
                                QObject* parent) {
  // Named, so browser storage persists under the data directory.
  auto* profile = new QWebEngineProfile(QStringLiteral("tavvik"), parent);
  profile->setPersistentStoragePath(QDir(data_dir).filePath(QStringLiteral("webview")));
  profile->setCachePath(QDir(data_dir).filePath(QStringLiteral("webview-cache")));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(profile));

  QWebEngineScript script;
  script.setName(QStringLiteral("tavvik-bridge"));
  script.setSourceCode(bridge_script_source(info));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
  return profile;
}

}  // namespace

MainWindow::MainWindow(const LocalConnectionInfo& info, PlatformServices& services,
                       const QString& data_dir)
    : info_(info), services_(services) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  resize(1260, 840);
  setMinimumSize(960, 640);
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());

  profile_ = make_profile(data_dir, info_, this);
  timings::mark("profile_made");
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &MainWindow::save_download);
  api_downloads_ = new ApiDownloader(
      *services_.save_dialog, [this] { return this; }, this);
  connect(api_downloads_, &ApiDownloader::settled, this, &MainWindow::download_settled);

  view_ = new QWebEngineView(this);
  auto* page = new AppPage(profile_, services_.opener.get(),
                           QUrl(QString::fromStdString(info_.base_url)), view_);
  page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);

  // The bridge is on the channel before the first load starts.
  auto* bridge = new HostBridge(CommandContext{&info_, &services_, view_, this}, page, page);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("tavvikHost"), bridge);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);

  connect(page, &QWebEnginePage::urlChanged, this, [page](const QUrl& url) {
    if (!url.isEmpty() && !is_app_origin(url)) page->load(app_start_url());
  });
  view_->setPage(page);
  setCentralWidget(view_);
  timings::watch(profile_, view_);
  view_->load(app_start_url());
  timings::mark("load_called");
}

// The page must go before its profile.
MainWindow::~MainWindow() { delete view_; }

void MainWindow::show_startup_failure(const QString& reason) {
  auto* box = new QMessageBox(
      QMessageBox::Critical, windowTitle(),
      QStringLiteral("本機資料服務無法啟動：重新開啟程式之前，無法讀取或儲存任何資料。"),
      QMessageBox::Ok, this);
  box->setInformativeText(reason);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

int MainWindow::downloads_in_progress() const {
  return downloads_in_progress_ + api_downloads_->in_progress();
}

// The page may link straight to API files, and may save what it made itself
// (blob: and data: links); they are saved through the save dialog, to a side
// file renamed into place at the end.
void MainWindow::save_download(QWebEngineDownloadRequest* download) {
  const QUrl api_origin(QString::fromStdString(info_.base_url));
  const QUrl url = download->url();
  const bool from_api = url.scheme() == api_origin.scheme() && url.host() == api_origin.host() &&
                        url.port() == api_origin.port();
  const bool from_page =
      url.scheme() == u"data" ||
      (url.scheme() == u"blob" && is_app_origin(QUrl(url.path(QUrl::FullyEncoded))));
  if (!from_api && !from_page) {
    log::warn("Download refused: not from the app or its API");
    download->cancel();
    return;
  }
  auto chosen = services_.save_dialog->choose(this, bare_file_name(download->downloadFileName()));
  if (!chosen || chosen->isEmpty()) {
    download->cancel();
    return;
  }
  const QFileInfo target(*chosen);
  const QString part_name = target.fileName() + QStringLiteral(".part");
  download->setDownloadDirectory(target.absolutePath());
  download->setDownloadFileName(part_name);
  ++downloads_in_progress_;
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
          [this, download, target, part_name] {
            if (!download->isFinished()) return;
            const std::filesystem::path part =
                QDir(target.absolutePath()).filePath(part_name).toStdString();
            std::error_code ec;
            if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
              std::filesystem::rename(part, target.absoluteFilePath().toStdString(), ec);
              if (ec) {
                log::error("Saving the download failed: " + ec.message());
              } else {
                log::info("Download saved to " + target.absoluteFilePath().toStdString());
              }
            } else {
              std::filesystem::remove(part, ec);
              log::warn("Download not saved: " + download->interruptReasonString().toStdString());
            }
            --downloads_in_progress_;
            Q_EMIT download_settled();
          });
  download->accept();
}

// The bridge's downloads are fetched by the host itself, so that the page
// hears the server's reason when it refuses one, before any dialog opens;
// otherwise where the file went, once it has landed.
void MainWindow::download(const QUrl& url, Reply reply) {
  api_downloads_->download(url, std::move(reply));
}

}  // namespace tavvik::desktop

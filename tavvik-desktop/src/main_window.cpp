#include "main_window.h"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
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
#include <sys/statvfs.h>

#include "tavvik/log.h"

#include "api_download.h"
#include "app_page.h"
#include "app_scheme.h"
#include "bridge/host_bridge.h"
#include "files/host_texts.h"
#include "files/side_record.h"
#include "files/whole_file.h"
#include "timings.h"

namespace tavvik::desktop {
namespace {

QWebEngineProfile* make_profile(const QString& data_dir, const LocalConnectionInfo& info,
                                QObject* parent) {
  QWebEngineProfile* profile = nullptr;
  if (data_dir.isEmpty()) {
    // The data folder is another server's: nothing of this window goes there.
    profile = new QWebEngineProfile(parent);
  } else {
    // Named, so browser storage persists under the data directory.
    profile = new QWebEngineProfile(QStringLiteral("tavvik"), parent);
    profile->setPersistentStoragePath(QDir(data_dir).filePath(QStringLiteral("webview")));
    profile->setCachePath(QDir(data_dir).filePath(QStringLiteral("webview-cache")));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  }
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

// Why the web engine stopped writing a download: a full disk in the page's
// language (the engine may name it only as a failed file), else its words.
QString interruption_text(const QWebEngineDownloadRequest* download, const QString& side) {
  const auto reason = download->interruptReason();
  log::info("Download interrupted: " + download->interruptReasonString().toStdString());
  bool full = reason == QWebEngineDownloadRequest::FileNoSpace;
  if (!full && (reason == QWebEngineDownloadRequest::FileFailed ||
                reason == QWebEngineDownloadRequest::FileTransientError)) {
    // Less room left than the rest of the file, or hardly any.
    const qint64 rest = std::max<qint64>(download->totalBytes() - download->receivedBytes(), 0);
    struct statvfs st {};
    full = ::statvfs(QFile::encodeName(side).constData(), &st) == 0 &&
           static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize) <
               std::max<qint64>(rest, 64 * 1024);
  }
  if (full) return disk_full_text();
  return download->interruptReasonString();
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

MainWindow::~MainWindow() {
  // Page downloads under way as the window goes (the host ends): the web
  // engine may still write into their side folders once they are cancelled,
  // even make them again, so each is removed now and stays listed for the
  // next start to remove what came back.
  for (const PageSave& save : page_saves_) {
    if (save.download) {
      save.download->disconnect(this);
      save.download->cancel();
    }
    leave_side_for_next_start(save.side);
  }
  page_saves_.clear();
  // The page must go before its profile.
  delete view_;
}

void MainWindow::show_startup_failure(const QString& text, const QString& detail) {
  auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  if (!detail.isEmpty()) box->setInformativeText(detail);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

int MainWindow::downloads_in_progress() const {
  return static_cast<int>(page_saves_.size()) + api_downloads_->in_progress();
}

// The page may link straight to API files, and may save what it made itself
// (blob: and data: links); they are saved through the save dialog. The web
// engine writes into a folder of the host's own beside the target, so no file
// of the chosen folder is touched, and the file is moved over the target only
// once it is whole and synced.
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
  // A link is followed to the file it names: the side folder goes beside it.
  const QString target = real_target(QFileInfo(*chosen).absoluteFilePath());
  QString error;
  const QString side = make_side_folder(target, &error);
  if (side.isEmpty()) {
    download->cancel();
    show_save_failure(error);
    return;
  }
  download->setDownloadDirectory(side);
  download->setDownloadFileName(QFileInfo(target).fileName());
  page_saves_.push_back({download, side});
  auto settled = std::make_shared<bool>(false);
  const auto settle = [this, settled, download](const QString& error) {
    if (*settled) return;
    *settled = true;
    std::erase_if(page_saves_,
                  [download](const PageSave& save) { return save.download == download; });
    if (!error.isEmpty()) show_save_failure(error);
    Q_EMIT download_settled();
  };
  // An interrupted download may wait to be resumed and never finish: it is
  // cancelled at once, its side folder goes and the household hears why.
  connect(download, &QWebEngineDownloadRequest::stateChanged, this,
          [download, side, settle](QWebEngineDownloadRequest::DownloadState state) {
            if (state != QWebEngineDownloadRequest::DownloadInterrupted) return;
            const QString error = interruption_text(download, side);
            remove_side_folder(side);
            settle(error);
            download->cancel();
          });
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
          [download, target, side, settle, settled] {
            if (!download->isFinished() || *settled) return;
            QString error;
            if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
              const QString written =
                  QDir(download->downloadDirectory()).filePath(download->downloadFileName());
              error = land_from_side_folder(written, target, download->receivedBytes());
              if (error.isEmpty()) log::info("Download saved to " + target.toStdString());
            } else if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
              error = interruption_text(download, side);
              remove_side_folder(side);
            } else {
              remove_side_folder(side);
              log::info("Download cancelled");
            }
            settle(error);
          });
  download->accept();
}

// A page download has no caller to answer: the failure is said here.
void MainWindow::show_save_failure(const QString& reason) {
  const QString text = QStringLiteral("寫入檔案失敗: ") + reason;
  log::warn("Download not saved: " + text.toStdString());
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The bridge's downloads are fetched by the host itself, so that the page
// hears the server's reason when it refuses one, before any dialog opens;
// otherwise where the file went, once it has landed.
void MainWindow::download(const QUrl& url, Reply reply) {
  api_downloads_->download(url, std::move(reply));
}

}  // namespace tavvik::desktop

#pragma once
// The one window: the web view on the embedded front end, its persistent
// profile, the bridge on a web channel, and native saving of downloads.

#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "commands/commands.h"

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace tavvik::desktop {

class ApiDownloader;

class MainWindow : public QMainWindow, public Downloader {
  Q_OBJECT
 public:
  // `data_dir`: where the web profile persists; empty when the core does not
  // hold the data folder, and the profile then lives only in memory.
  MainWindow(const LocalConnectionInfo& info, PlatformServices& services, const QString& data_dir);
  ~MainWindow() override;

  QWebEngineView* view() const { return view_; }
  int downloads_in_progress() const;
  void show_startup_failure(const QString& text, const QString& detail);
  void download(const QUrl& url, Reply reply) override;
  ApiDownloader* api_downloads() const { return api_downloads_; }

 Q_SIGNALS:
  void download_settled();

 private:
  void save_download(QWebEngineDownloadRequest* download);
  void show_save_failure(const QString& reason);

  const LocalConnectionInfo& info_;
  PlatformServices& services_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  // The page's own links' downloads under way, with the side folder each is
  // written into.
  struct PageSave {
    QPointer<QWebEngineDownloadRequest> download;
    QString side;
  };
  std::vector<PageSave> page_saves_;
  // Downloads a bridge command started, which the host fetches itself.
  ApiDownloader* api_downloads_ = nullptr;
};

}  // namespace tavvik::desktop

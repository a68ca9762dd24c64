#pragma once
// The one window: the web view on the embedded front end, its persistent
// profile, the bridge on a web channel, and native saving of downloads.

#include <vector>

#include <QMainWindow>
#include <QUrl>

#include "commands/commands.h"

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace tavvik::desktop {

class MainWindow : public QMainWindow, public Downloader {
  Q_OBJECT
 public:
  MainWindow(const LocalConnectionInfo& info, PlatformServices& services, const QString& data_dir);
  ~MainWindow() override;

  QWebEngineView* view() const { return view_; }
  int downloads_in_progress() const { return downloads_in_progress_; }
  void show_startup_failure(const QString& reason);
  void download(const QUrl& url, Reply reply) override;

 Q_SIGNALS:
  void download_settled();

 private:
  void save_download(QWebEngineDownloadRequest* download);

  const LocalConnectionInfo& info_;
  PlatformServices& services_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  int downloads_in_progress_ = 0;
  // Downloads a bridge command started, answered when their dialog or transfer ends.
  std::vector<std::pair<QUrl, Reply>> awaited_downloads_;
};

}  // namespace tavvik::desktop

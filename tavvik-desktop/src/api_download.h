#pragma once
// The page's downloads of API files (the full backup): the host fetches the
// address itself, so that a refusal reaches the page as the server's own
// reason, before any save dialog opens, and a file is saved only whole.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "backup_record.h"
#include "commands/commands.h"

class QNetworkAccessManager;
class QWidget;

namespace tavvik::desktop {

// What the page is told of a reply outside 200-299: the error envelope's
// message, else the body's own words (a plain-text rejection), else
// "下載失敗 (" status ")".
QString refusal_text(int status, const QByteArray& body);

// The quoted file name of a Content-Disposition header as a bare name, or
// `fallback` when the header names none.
QString disposition_file_name(const QByteArray& header, const QString& fallback);

// Fetches an address and, once the reply has begun with a success, asks the
// save dialog where to put it; the body is saved through WholeFile, so that
// the chosen file is replaced only by a whole one. Answers the saved path, null when the dialog was
// cancelled, or the failure: the server's reason for a refusal, the
// transfer's or the disk's error otherwise, with nothing left behind.
class ApiDownloader final : public QObject, public Downloader {
  Q_OBJECT
 public:
  ApiDownloader(SaveDialog& dialog, std::function<QWidget*()> dialog_parent,
                QObject* parent = nullptr);
  ~ApiDownloader() override;

  void download(const QUrl& url, Reply reply) override;
  int in_progress() const { return in_progress_; }
  void set_backup_record(BackupRecord* record) { backup_record_ = record; }

 Q_SIGNALS:
  // A download ended, however.
  void settled();

 private:
  struct Transfer;
  void on_head(const std::shared_ptr<Transfer>& t);
  void on_body(const std::shared_ptr<Transfer>& t);
  void on_end(const std::shared_ptr<Transfer>& t);
  void choose(const std::shared_ptr<Transfer>& t);
  void write_available(const std::shared_ptr<Transfer>& t);
  void settle(const std::shared_ptr<Transfer>& t, CommandResult result);

  SaveDialog& dialog_;
  std::function<QWidget*()> dialog_parent_;
  QNetworkAccessManager* network_;
  int in_progress_ = 0;
  BackupRecord* backup_record_ = nullptr;
  // The exports not settled yet: one still under way when the window goes
  // (the host ends) saved no backup either.
  std::vector<std::weak_ptr<Transfer>> exports_;
};

}  // namespace tavvik::desktop

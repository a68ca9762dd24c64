#include "api_download.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "tavvik/log.h"

#include "files/whole_file.h"

namespace tavvik::desktop {
namespace {

// What waits in memory while the save dialog is open; the rest stays in the
// connection until a place is chosen.
constexpr qint64 kReadBuffer = qint64{1} << 20;
// Of a refusal's body, what is kept to read its reason from.
constexpr qsizetype kRefusalBytes = 64 * 1024;

CommandResult fail(const QString& prefix, const QString& detail) {
  return CommandResult::fail(prefix + detail);
}

}  // namespace

QString refusal_text(int status, const QByteArray& body) {
  const QString fallback = QStringLiteral("下載失敗 (%1)").arg(status);
  const auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) {
    // A plain-text rejection of a malformed request: its own words.
    const QString plain = QString::fromUtf8(body).trimmed().left(300);
    return plain.isEmpty() ? fallback : plain;
  }
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string() &&
          !message->get_ref<const std::string&>().empty()) {
        return QString::fromStdString(message->get<std::string>());
      }
    }
  }
  return fallback;
}

QString disposition_file_name(const QByteArray& header, const QString& fallback) {
  static const QRegularExpression kQuoted(QStringLiteral("filename=\"([^\"]*)\""));
  const auto match = kQuoted.match(QString::fromUtf8(header));
  if (match.hasMatch() && !match.captured(1).isEmpty()) return bare_file_name(match.captured(1));
  return bare_file_name(fallback);
}

struct ApiDownloader::Transfer {
  enum class Stage { Head, Choosing, Writing, Refused, Done };

  QNetworkReply* net = nullptr;
  Reply reply;
  Stage stage = Stage::Head;
  bool ended = false;  // the reply has finished, whatever its outcome
  int status = 0;
  QByteArray refusal;
  QString target;
  // Written under a name of its own beside the target, which it replaces
  // whole, synced, at commit; dropped unsaved, it takes that name with it.
  std::unique_ptr<WholeFile> file;
  qint64 written = 0;
  QString write_error;
  // The backup record before the export, when this is one, and as the
  // export left it (read when its reply begins).
  std::optional<std::string> backup_before;
  std::optional<std::string> backup_recorded;
};

ApiDownloader::ApiDownloader(SaveDialog& dialog, std::function<QWidget*()> dialog_parent,
                             QObject* parent)
    : QObject(parent),
      dialog_(dialog),
      dialog_parent_(std::move(dialog_parent)),
      network_(new QNetworkAccessManager(this)) {
  // The API is on loopback: no proxy of the system's stands between.
  network_->setProxy(QNetworkProxy::NoProxy);
}

ApiDownloader::~ApiDownloader() {
  // The transfers go with the replies, after this: an export still under
  // way is dropped unsaved, so its record is taken back as a failed one's.
  for (const auto& weak : exports_) {
    const auto t = weak.lock();
    if (!t || t->stage == Transfer::Stage::Done || !t->backup_before || !t->backup_recorded) {
      continue;
    }
    backup_record_->take_back_last_backup(*t->backup_recorded, *t->backup_before);
    log::info(
        "The backup was under way as the window closed; the reminder counts from the one before");
  }
}

void ApiDownloader::download(const QUrl& url, Reply reply) {
  auto t = std::make_shared<Transfer>();
  t->reply = std::move(reply);
  if (backup_record_ && url.path() == u"/api/v1/backup/export") {
    t->backup_before = backup_record_->last_backup();
    exports_.push_back(t);
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  t->net = network_->get(request);
  t->net->setReadBufferSize(kReadBuffer);
  ++in_progress_;
  // The connections hold the transfer until the reply goes (settle).
  connect(t->net, &QNetworkReply::metaDataChanged, this, [this, t] { on_head(t); });
  connect(t->net, &QNetworkReply::readyRead, this, [this, t] { on_body(t); });
  connect(t->net, &QNetworkReply::finished, this, [this, t] { on_end(t); });
}

void ApiDownloader::on_head(const std::shared_ptr<Transfer>& t) {
  if (t->stage != Transfer::Stage::Head) return;
  const QVariant status = t->net->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  t->status = status.toInt();
  if (t->status < 200 || t->status > 299) {
    t->stage = Transfer::Stage::Refused;
    return;
  }
  if (t->backup_before) t->backup_recorded = backup_record_->last_backup();
  t->stage = Transfer::Stage::Choosing;
  // The dialog runs an event loop of its own: it opens once this signal is
  // done.
  QTimer::singleShot(0, this, [this, t] { choose(t); });
}

void ApiDownloader::on_body(const std::shared_ptr<Transfer>& t) {
  if (t->stage == Transfer::Stage::Refused) {
    const QByteArray more = t->net->readAll();
    t->refusal += more.left(kRefusalBytes - t->refusal.size());
    return;
  }
  if (t->stage != Transfer::Stage::Writing) return;  // waits in the reply meanwhile
  write_available(t);
  if (!t->write_error.isEmpty()) settle(t, fail(QStringLiteral("寫入檔案失敗: "), t->write_error));
}

void ApiDownloader::choose(const std::shared_ptr<Transfer>& t) {
  if (t->stage != Transfer::Stage::Choosing) return;
  const QString suggested =
      disposition_file_name(t->net->rawHeader("Content-Disposition"), t->net->url().fileName());
  const auto chosen = dialog_.choose(dialog_parent_ ? dialog_parent_() : nullptr, suggested);
  if (!chosen) {
    settle(t, CommandResult::null());
    return;
  }
  if (chosen->isEmpty() || !QFileInfo(*chosen).isAbsolute()) {
    settle(t, fail(QStringLiteral("無效的儲存路徑: "), *chosen));
    return;
  }
  t->target = QFileInfo(*chosen).absoluteFilePath();
  t->file = std::make_unique<WholeFile>(t->target);
  if (const QString error = t->file->open(); !error.isEmpty()) {
    settle(t, fail(QStringLiteral("寫入檔案失敗: "), error));
    return;
  }
  t->stage = Transfer::Stage::Writing;
  on_body(t);
  if (t->ended) on_end(t);
}

void ApiDownloader::write_available(const std::shared_ptr<Transfer>& t) {
  while (t->write_error.isEmpty() && t->net->bytesAvailable() > 0) {
    const QByteArray chunk = t->net->read(kReadBuffer);
    if (chunk.isEmpty()) break;
    t->write_error = t->file->write(chunk);
    if (!t->write_error.isEmpty()) break;
    t->written += chunk.size();
  }
}

void ApiDownloader::on_end(const std::shared_ptr<Transfer>& t) {
  t->ended = true;
  on_head(t);  // a head that came only with the end
  switch (t->stage) {
    case Transfer::Stage::Head:
      // No reply at all: the server could not be reached.
      settle(t, fail(QStringLiteral("下載失敗: "), t->net->errorString()));
      return;
    case Transfer::Stage::Refused:
      on_body(t);
      settle(t, CommandResult::fail(refusal_text(t->status, t->refusal)));
      return;
    case Transfer::Stage::Choosing:  // choose() goes on once the dialog answers
    case Transfer::Stage::Done:
      return;
    case Transfer::Stage::Writing:
      break;
  }
  on_body(t);
  if (t->stage == Transfer::Stage::Done) return;
  const QVariant length = t->net->header(QNetworkRequest::ContentLengthHeader);
  if (t->net->error() != QNetworkReply::NoError) {
    settle(t, fail(QStringLiteral("下載失敗: "), t->net->errorString()));
    return;
  }
  if (length.isValid() && length.toLongLong() != t->written) {
    settle(t, fail(QStringLiteral("下載失敗: "), QStringLiteral("the transfer ended early")));
    return;
  }
  if (const QString error = t->file->commit(); !error.isEmpty()) {
    log::error("Saving the download failed: " + error.toStdString());
    settle(t, fail(QStringLiteral("寫入檔案失敗: "), error));
    return;
  }
  log::info("Download saved to " + t->target.toStdString());
  settle(t, CommandResult::value(QDir::toNativeSeparators(t->target).toStdString()));
}

void ApiDownloader::settle(const std::shared_ptr<Transfer>& t, CommandResult result) {
  if (t->stage == Transfer::Stage::Done) return;
  t->stage = Transfer::Stage::Done;
  t->file.reset();  // whatever was not committed goes with it
  if (!result.ok) log::warn("Download not saved: " + result.error.toStdString());
  // A success reply means the export recorded a backup; unsaved, it is not one.
  const bool saved = result.ok && result.json != "null";
  if (t->backup_before && t->backup_recorded && !saved) {
    backup_record_->take_back_last_backup(*t->backup_recorded, *t->backup_before);
    log::info("The backup was not saved; the reminder counts from the one before");
  }
  std::erase_if(exports_, [&t](const std::weak_ptr<Transfer>& weak) {
    const auto other = weak.lock();
    return !other || other == t;
  });
  // Aborting finishes the reply at once; its end finds the transfer done.
  if (!t->ended) t->net->abort();
  t->net->deleteLater();
  --in_progress_;
  t->reply(std::move(result));
  Q_EMIT settled();
}

}  // namespace tavvik::desktop

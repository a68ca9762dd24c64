/*
 * Builds the platform services for a test run: the Qt services from make_qt_services, with some of
 * them replaced by recording fakes chosen through environment variables. Every fake holds the same
 * shared Recorder, so calls to different services land in one log file in the order they happened.
 * Scripted failures are looked up by service name on each call, while the save dialog reads its
 * list of answers once, at construction, and uses each answer up.
 */
#include "support/fake_services.h"

#include <csignal>

#include <QFile>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "files/whole_file.h"

namespace tavvik::desktop {
namespace {

class Recorder {
 public:
  explicit Recorder(QString path) : path_(std::move(path)) {}

  // The file is opened in append mode for each entry, and an entry is dropped silently if the open
  // fails. The replace error handler makes dump put U+FFFD in place of invalid UTF-8 instead of
  // throwing, and ordered_json keeps keys in insertion order, so "service" always comes first.
  void record(nlohmann::ordered_json entry) const {
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(QByteArray::fromStdString(
        entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"));
  }

 private:
  QString path_;
};

QStringList env_list(const char* name, QChar sep) {
  // SkipEmptyParts means an unset variable gives an empty list, and "a,,b" gives only a and b.
  return qEnvironmentVariable(name).split(sep, Qt::SkipEmptyParts);
}

ServiceError scripted_failure(const char* service) {
  // Names must match whole list items: with "notifier,opener" the opener's error reads "fake
  // opener failure", and the printer gets no error.
  if (env_list("TAVVIK_DESKTOP_FAKE_FAIL", u',').contains(QString::fromLatin1(service))) {
    return QStringLiteral("fake %1 failure").arg(QString::fromLatin1(service));
  }
  return std::nullopt;
}

class FakeNotifier final : public Notifier {
 public:
  explicit FakeNotifier(std::shared_ptr<Recorder> rec) : rec_(std::move(rec)) {}
  void notify(const QString& title, const QString& body, Done done) override {
    // The call is recorded before done runs, and done is called before notify returns.
    rec_->record(
        {{"service", "notifier"}, {"title", title.toStdString()}, {"body", body.toStdString()}});
    done(scripted_failure("notifier"));
  }

 private:
  std::shared_ptr<Recorder> rec_;
};

class FakeOpener final : public Opener {
 public:
  explicit FakeOpener(std::shared_ptr<Recorder> rec) : rec_(std::move(rec)) {}
  ServiceError open(const QString& url) override {
    rec_->record({{"service", "opener"}, {"url", url.toStdString()}});
    return scripted_failure("opener");
  }

 private:
  std::shared_ptr<Recorder> rec_;
};

class FakeSaveDialog final : public SaveDialog {
 public:
  explicit FakeSaveDialog(std::shared_ptr<Recorder> rec)
      : rec_(std::move(rec)), answers_(env_list("TAVVIK_DESKTOP_FAKE_SAVE_ANSWERS", u'\n')) {}

  std::optional<QString> choose(QWidget*, const QString& suggested_name) override {
    std::optional<QString> answer;
    // An answer kept for one suggested name ("for:<name>=<answer>") goes to
    // that name whenever it is asked; the others in order.
    const QString keyed = QStringLiteral("for:") + suggested_name + u'=';
    // A keyed answer for this name wins; otherwise the first unkeyed line is used, and keyed lines
    // for other names stay for later. With ["for:a.txt=cancel", "/tmp/x"], asking for "b.txt"
    // takes "/tmp/x".
    qsizetype at = -1;
    for (qsizetype i = 0; i < answers_.size() && at < 0; ++i) {
      if (answers_[i].startsWith(keyed)) at = i;
    }
    if (at < 0) {
      for (qsizetype i = 0; i < answers_.size() && at < 0; ++i) {
        if (!answers_[i].startsWith(u"for:")) at = i;
      }
    }
    if (at >= 0) {
      // takeAt removes the answer so that it is used only once. With no fitting line, answer stays
      // empty, which the caller sees as a cancel.
      QString next = answers_.takeAt(at);
      if (next.startsWith(keyed)) next = next.mid(keyed.size());
      // "end:<answer>": the host is asked to end (SIGTERM, as at log-out) as
      // the dialog answers, so the save it starts is under way then.
      if (next.startsWith(u"end:")) {
        // The prefix is stripped before the dir: check, so "end:dir:/out" both raises SIGTERM and
        // answers with a folder.
        next = next.mid(4);
        std::raise(SIGTERM);
      }
      // For example, "dir:/out" with "r.pdf" gives "/out/r.pdf".
      if (next.startsWith(u"dir:"))
        answer = next.mid(4) + u'/' + suggested_name;
      else if (next != u"cancel")
        answer = next;
    }
    // A cancel is recorded as JSON null.
    rec_->record({{"service", "save_dialog"},
                  {"suggested", suggested_name.toStdString()},
                  {"answer", answer ? nlohmann::ordered_json(answer->toStdString())
                                    : nlohmann::ordered_json(nullptr)}});
    return answer;
  }

 private:
  std::shared_ptr<Recorder> rec_;
  QStringList answers_;
};

class FakePrinter final : public Printer {
 public:
  explicit FakePrinter(std::shared_ptr<Recorder> rec) : rec_(std::move(rec)) {}
  void print(QWebEngineView*, Done done) override {
    rec_->record({{"service", "printer"}});
    // Printed to a file, as the real printer saves a PDF.
    if (const QString to = qEnvironmentVariable("TAVVIK_DESKTOP_FAKE_PRINT_TO"); !to.isEmpty()) {
      // While TAVVIK_DESKTOP_FAKE_PRINT_TO is set, TAVVIK_DESKTOP_FAKE_FAIL is not consulted for
      // the printer, and only a write error fails.
      const QString error = write_whole_file(to, QByteArray("%PDF-1.4\n%%EOF\n"));
      done(error.isEmpty() ? ServiceError()
                           : ServiceError(QStringLiteral("寫入檔案失敗: ") + error));
      return;
    }
    done(scripted_failure("printer"));
  }

 private:
  std::shared_ptr<Recorder> rec_;
};

}  // namespace

PlatformServices make_services_from_env(const QString& default_log_path) {
  PlatformServices s = make_qt_services();
  const QString wanted = qEnvironmentVariable("TAVVIK_DESKTOP_FAKES");
  // An empty value or "0" leaves every Qt service in place, and no log is opened.
  if (wanted.isEmpty() || wanted == u"0") return s;
  const QStringList names = wanted.split(u',', Qt::SkipEmptyParts);
  auto fake = [&](const char* name) {
    // "1" fakes all four services, and any other value is read as a list. A single name such as
    // "printer" matches through names.
    return wanted == u"1" || names.contains(QString::fromLatin1(name));
  };

  QString path = qEnvironmentVariable("TAVVIK_DESKTOP_FAKES_LOG");
  if (path.isEmpty()) path = default_log_path;
  auto rec = std::make_shared<Recorder>(path);
  if (fake("notifier")) s.notifier = std::make_unique<FakeNotifier>(rec);
  if (fake("opener")) s.opener = std::make_unique<FakeOpener>(rec);
  if (fake("save_dialog")) s.save_dialog = std::make_unique<FakeSaveDialog>(rec);
  if (fake("printer")) s.printer = std::make_unique<FakePrinter>(rec);
  return s;
}

}  // namespace tavvik::desktop

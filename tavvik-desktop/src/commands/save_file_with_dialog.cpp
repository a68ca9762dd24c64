#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineView>

#include "commands/commands.h"
#include "files/whole_file.h"

namespace tavvik::desktop {

QString bare_file_name(const QString& suggested) {
  QString name = suggested;
  const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  if (slash >= 0) name = name.mid(slash + 1);
  QString clean;
  for (QChar c : name) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) continue;
    clean += c;
  }
  clean = clean.trimmed();
  if (clean.isEmpty() || clean == u"." || clean == u"..") return QStringLiteral("download");
  return clean;
}

namespace commands {

// { defaultFilename, bytesBase64 } -> the saved path, or null when the user
// cancelled. The dialog opens from the event loop, the file is written on the
// thread pool.
void save_file_with_dialog(const CommandContext& ctx, const nlohmann::json& args, Reply reply) {
  auto suggested = string_arg(args, "save_file_with_dialog", "defaultFilename", reply);
  if (!suggested) return;
  auto encoded = string_arg(args, "save_file_with_dialog", "bytesBase64", reply);
  if (!encoded) return;
  auto decoded =
      QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    reply(CommandResult::fail(
        invalid_args_text("save_file_with_dialog", "bytesBase64", "expected base64 text")));
    return;
  }

  QPointer<QWebEngineView> view = ctx.view;
  SaveDialog* dialog = ctx.services->save_dialog.get();
  const QString name = bare_file_name(*suggested);
  // The calling window, or the application when there is none (tests).
  QObject* anchor = view ? static_cast<QObject*>(view) : QCoreApplication::instance();
  QTimer::singleShot(0, anchor, [view, dialog, name, bytes = *decoded, reply] {
    auto chosen = dialog->choose(view ? view->window() : nullptr, name);
    if (!chosen) {
      reply(CommandResult::null());
      return;
    }
    if (chosen->isEmpty() || !QFileInfo(*chosen).isAbsolute()) {
      reply(CommandResult::fail(QStringLiteral("無效的儲存路徑: ") + *chosen));
      return;
    }
    const QString path = *chosen;
    QThreadPool::globalInstance()->start([path, bytes, reply] {
      const QString error = write_whole_file(path, bytes);
      // The reply holds no window: it drops itself when the page is gone.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [error, path, reply] {
            if (!error.isEmpty()) {
              reply(CommandResult::fail(QStringLiteral("寫入檔案失敗: ") + error));
              return;
            }
            reply(CommandResult::value(QDir::toNativeSeparators(path).toStdString()));
          },
          Qt::QueuedConnection);
    });
  });
}

}  // namespace commands
}  // namespace tavvik::desktop

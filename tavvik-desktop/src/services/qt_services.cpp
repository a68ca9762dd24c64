#include <QDesktopServices>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "files/whole_file.h"
#include "services/dbus_notifier.h"
#include "services/platform.h"

namespace tavvik::desktop {
namespace {

class SystemOpener final : public Opener {
 public:
  ServiceError open(const QString& url) override {
    if (!QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode))) {
      return QStringLiteral("the system could not open the address");
    }
    return std::nullopt;
  }
};

class FileSaveDialog final : public SaveDialog {
 public:
  std::optional<QString> choose(QWidget* parent, const QString& suggested_name) override {
    // Only the suggested name: no title, no filters, no starting folder.
    QString path = QFileDialog::getSaveFileName(parent, QString(), suggested_name);
    if (path.isEmpty()) return std::nullopt;
    return path;
  }
};

// The print dialog, then the web view prints its page; the printer lives until
// the view reports the end. Printed to a file, the page is made into a PDF in
// memory and saved whole, so a full disk or a folder that takes no new file
// is reported instead of leaving a cut file; the printer never writes a file
// itself.
class ViewPrinter final : public Printer {
 public:
  void print(QWebEngineView* view, Done done) override {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), view);
    if (dialog.exec() != QDialog::Accepted) {
      done(std::nullopt);
      return;
    }
    if (!printer->outputFileName().isEmpty()) {
      const QString path = printer->outputFileName();
      view->page()->printToPdf(
          [path, done = std::move(done)](const QByteArray& pdf) {
            if (pdf.isEmpty()) {
              done(QStringLiteral("printing failed"));
              return;
            }
            const QString error = write_whole_file(path, pdf);
            done(error.isEmpty() ? ServiceError()
                                 : ServiceError(QStringLiteral("寫入檔案失敗: ") + error));
          },
          printer->pageLayout(), printer->pageRanges());
      return;
    }
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = QObject::connect(
        view, &QWebEngineView::printFinished, view,
        [printer, conn, done = std::move(done)](bool ok) {
          QObject::disconnect(*conn);
          done(ok ? ServiceError() : ServiceError(QStringLiteral("printing failed")));
        });
    view->print(printer.get());
  }
};

}  // namespace

PlatformServices make_qt_services() {
  PlatformServices s;
  s.notifier = std::make_unique<DbusNotifier>();
  s.opener = std::make_unique<SystemOpener>();
  s.save_dialog = std::make_unique<FileSaveDialog>();
  s.printer = std::make_unique<ViewPrinter>();
  return s;
}

}  // namespace tavvik::desktop

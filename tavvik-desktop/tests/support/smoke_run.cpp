/*
 * Runs a page check inside the host window: after the first successful load it injects the script
 * file, then polls the page every 250 ms for the result object the script sets. One clock covers
 * two phases. The script has up to 45 s from construction to report, and after a restart downloads
 * get up to 8 s. failed_ stays -1 while the script runs. finish reports open message boxes, writes
 * screenshots and leaves the event loop with 0 or 1.
 */
#include "support/smoke_run.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "main_window.h"

namespace tavvik::desktop {
namespace {

constexpr qint64 kScriptTimeoutMs = 45'000;
constexpr qint64 kDownloadTimeoutMs = 8'000;

void say(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

// Any non-empty value counts, since it holds the script path.
bool SmokeRun::requested() { return !qEnvironmentVariable("TAVVIK_DESKTOP_SMOKE").isEmpty(); }

SmokeRun::SmokeRun(MainWindow* window, QString script_path, QString screenshot_path)
    : QObject(window),
      window_(window),
      script_path_(std::move(script_path)),
      screenshot_path_(std::move(screenshot_path)) {
  clock_.start();
  connect(window_->view(), &QWebEngineView::loadFinished, this, &SmokeRun::on_loaded);
  connect(&poll_timer_, &QTimer::timeout, this, &SmokeRun::poll);
  // Settled downloads are counted from construction, so one that ends before the script reports
  // still counts.
  connect(window_, &MainWindow::download_settled, this, [this] { ++downloads_settled_; });
  poll_timer_.start(250);
}

void SmokeRun::on_loaded(bool ok) {
  // loadFinished can fire again on later navigations, and started_ keeps the script from being
  // injected twice.
  if (started_) return;
  if (!ok) {
    say(QStringLiteral("FAIL the embedded page did not load"));
    finish(1);
    return;
  }
  QFile file(script_path_);
  if (!file.open(QIODevice::ReadOnly)) {
    say(QStringLiteral("FAIL cannot read ") + script_path_);
    finish(1);
    return;
  }
  // This is set only after the file opened, so a read failure ends the run instead of polling
  // until the timeout.
  started_ = true;
  window_->view()->page()->runJavaScript(QString::fromUtf8(file.readAll()));
}

void SmokeRun::poll() {
  if (failed_ >= 0) {
    // The script is done; give downloads it started time to land (as many as
    // it says it started, when it says so).
    const bool landed = downloads_expected_ > 0 ? downloads_settled_ >= downloads_expected_
                                                : window_->downloads_in_progress() == 0;
    if (landed || clock_.elapsed() > kDownloadTimeoutMs) finish(failed_);
    return;
  }
  if (clock_.elapsed() > kScriptTimeoutMs) {
    say(QStringLiteral("FAIL the page check did not finish in time"));
    finish(1);
    return;
  }
  if (!started_) return;
  // Before the script sets the object, this yields "null", which parses to an empty object with
  // done false. Callbacks arrive later and may overlap, so the failed_ guard keeps results from
  // being printed twice.
  window_->view()->page()->runJavaScript(
      QStringLiteral("JSON.stringify(window.__tavvikSmoke || null)"),
      [this](const QVariant& value) {
        if (failed_ >= 0) return;
        const QJsonObject result = QJsonDocument::fromJson(value.toString().toUtf8()).object();
        if (!result.value(QStringLiteral("done")).toBool()) return;
        for (const auto& line : result.value(QStringLiteral("lines")).toArray())
          say(line.toString());
        // A result with no failed field counts as 1.
        failed_ = result.value(QStringLiteral("failed")).toInt(1);
        downloads_expected_ = result.value(QStringLiteral("downloads")).toInt(0);
        // The restart starts the download wait at zero.
        clock_.restart();
      });
}

void SmokeRun::finish(int failed) {
  poll_timer_.stop();
  // Only visible QMessageBox children of the window are named, so a dialog left open shows up in
  // the output.
  for (auto* box : window_->findChildren<QMessageBox*>()) {
    if (box->isVisible())
      say(QStringLiteral("note dialog: ") + box->text() + QStringLiteral(" | ") +
          box->informativeText());
  }
  // The whole screen, dialogs included, where asked.
  if (const QString screen = qEnvironmentVariable("TAVVIK_DESKTOP_SCREEN_SHOT");
      !screen.isEmpty()) {
    if (QScreen* shown = QGuiApplication::primaryScreen();
        !shown || !shown->grabWindow(0).save(screen))
      say(QStringLiteral("FAIL cannot write the screen shot ") + screen);
  }
  if (!screenshot_path_.isEmpty() && !window_->grab().save(screenshot_path_)) {
    say(QStringLiteral("FAIL cannot write the screenshot ") + screenshot_path_);
    // A failed window screenshot forces a nonzero result, while a failed whole-screen shot is only
    // printed.
    failed = failed ? failed : 1;
  }
  // Any nonzero count of failures maps to exit code 1.
  QCoreApplication::exit(failed == 0 ? 0 : 1);
}

}  // namespace tavvik::desktop

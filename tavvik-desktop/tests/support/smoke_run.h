#pragma once
// Test hook: with TAVVIK_DESKTOP_SMOKE=<script.js> the host runs the script in
// the page once it has loaded. The script sets window.__tavvikSmoke to
// { done: true, lines: [...], failed: N, downloads: D } when finished; the
// host prints the lines, waits for downloads (for D of them to end, when
// given), writes a screenshot to
// TAVVIK_DESKTOP_SCREENSHOT (when set) and one of the whole screen, dialogs
// included, to TAVVIK_DESKTOP_SCREEN_SHOT (when set), names open dialogs, and exits 0
// when nothing failed.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tavvik::desktop {

class MainWindow;

class SmokeRun : public QObject {
  Q_OBJECT
 public:
  SmokeRun(MainWindow* window, QString script_path, QString screenshot_path);
  static bool requested();

 private:
  void on_loaded(bool ok);
  void poll();
  void finish(int failed);

  MainWindow* window_;
  QString script_path_;
  QString screenshot_path_;
  QTimer poll_timer_;
  QElapsedTimer clock_;
  bool started_ = false;
  int failed_ = -1;
  int downloads_expected_ = 0;
  int downloads_settled_ = 0;
};

}  // namespace tavvik::desktop

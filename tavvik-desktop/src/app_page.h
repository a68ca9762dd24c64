#pragma once
// The window's page: navigation stays inside the app origin; other links and
// new windows go to the system opener through the allow-list.

#include <QWebEnginePage>

#include "services/platform.h"

namespace tavvik::desktop {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, Opener* opener, QUrl api_origin, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

 private:
  void hand_to_opener(const QUrl& url);
  Opener* opener_;
  QUrl api_origin_;
};

}  // namespace tavvik::desktop

#include "app_page.h"

#include "tavvik/log.h"

#include "app_scheme.h"
#include "commands/commands.h"
#include "timings.h"

namespace tavvik::desktop {
namespace {

// Catches the first address a new window would load and gives it to a
// callback instead; the page never shows anything.
class LinkCatcher : public QWebEnginePage {
 public:
  LinkCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> on_url, QObject* parent)
      : QWebEnginePage(profile, parent), on_url_(std::move(on_url)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (url.scheme() == u"about") return true;
    if (on_url_) on_url_(url);
    on_url_ = nullptr;
    deleteLater();
    return false;
  }

 private:
  std::function<void(const QUrl&)> on_url_;
};

bool same_origin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

}  // namespace

AppPage::AppPage(QWebEngineProfile* profile, Opener* opener, QUrl api_origin, QObject* parent)
    : QWebEnginePage(profile, parent), opener_(opener), api_origin_(std::move(api_origin)) {}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_app_origin(url)) return true;
  if (!is_main_frame) {
    // Frames inside the app may show the API's files (PDFs) and page-made data.
    const QString scheme = url.scheme();
    if (same_origin(url, api_origin_) || scheme == u"blob" || scheme == u"data" ||
        scheme == u"about")
      return true;
    return false;
  }
  // A link into the API from the page is a download (a cross-origin
  // `download` attribute is ignored, so it arrives as a navigation); the
  // window turns back to the app should one ever show a page instead.
  if (same_origin(url, api_origin_) && url.path().startsWith(u"/api/v1/")) return true;
  hand_to_opener(url);
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return new LinkCatcher(
      profile(), [this](const QUrl& url) { hand_to_opener(url); }, this);
}

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
  if (timings::take_console_message(message)) return;
  QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

void AppPage::hand_to_opener(const QUrl& url) {
  if (url.isEmpty() || url.scheme() == u"about") return;
  if (auto error = open_allowed_url(*opener_, url.toString(QUrl::FullyEncoded))) {
    log::warn("Link not opened: " + error->toStdString());
  }
}

}  // namespace tavvik::desktop

#pragma once
// The embedded front end, served from tavvik://app/ out of the Qt resources.

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tavvik::desktop {

inline constexpr const char* kAppScheme = "tavvik";
inline constexpr const char* kAppHost = "app";

// Must run before the application object exists.
void register_app_scheme();

QUrl app_start_url();
bool is_app_origin(const QUrl& url);

// The MIME type for a file name, by its extension.
QByteArray mime_type_for(const QString& path);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace tavvik::desktop

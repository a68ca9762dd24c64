/*
 * Serves the app's web files to the web engine over the app's own scheme, reading them from the
 * resources under ":/web", and decides which addresses count as the app origin. The handler
 * refuses any other origin and any method but GET. It cleans the path and maps an empty path or
 * "/" to "/index.html". It answers with the whole file and a type chosen from its extension.
 */
#include "app_scheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "timings.h"

namespace tavvik::desktop {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  // A host part gives the pages an origin of their own, so browser storage
  // persists; secure so the page counts as a secure context.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl app_start_url() { return QUrl(QStringLiteral("tavvik://app/index.html")); }

bool is_app_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) &&
         url.port() == -1;
}

QByteArray mime_type_for(const QString& path) {
  static const QHash<QString, QByteArray> kTypes = {
      {QStringLiteral("html"), "text/html"},
      {QStringLiteral("js"), "text/javascript"},
      {QStringLiteral("mjs"), "text/javascript"},
      {QStringLiteral("css"), "text/css"},
      {QStringLiteral("json"), "application/json"},
      {QStringLiteral("map"), "application/json"},
      {QStringLiteral("webmanifest"), "application/manifest+json"},
      {QStringLiteral("png"), "image/png"},
      {QStringLiteral("jpg"), "image/jpeg"},
      {QStringLiteral("jpeg"), "image/jpeg"},
      {QStringLiteral("webp"), "image/webp"},
      {QStringLiteral("gif"), "image/gif"},
      {QStringLiteral("svg"), "image/svg+xml"},
      {QStringLiteral("ico"), "image/x-icon"},
      {QStringLiteral("woff"), "font/woff"},
      {QStringLiteral("woff2"), "font/woff2"},
      {QStringLiteral("wasm"), "application/wasm"},
      {QStringLiteral("txt"), "text/plain"},
  };
  const qsizetype dot = path.lastIndexOf(u'.');
  // Only a dot after the last slash marks an extension: "/a.b/c" gets octet-stream, while "/x.JS"
  // is lowered to "js" and gets text/javascript.
  if (dot < 0 || path.indexOf(u'/', dot) >= 0) return "application/octet-stream";
  return kTypes.value(path.mid(dot + 1).toLower(), "application/octet-stream");
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!is_app_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = QDir::cleanPath(url.path());
  if (path.isEmpty() || path == u"/") path = QStringLiteral("/index.html");
  // cleanPath has already folded "/a/../b" into "/b"; any ".." still left is refused, and so is a
  // name that merely contains two dots.
  if (!path.startsWith(u'/') || path.contains(QStringLiteral(".."))) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // When the page asked for each of its files (the name up to its hash).
  if (timings::enabled()) timings::mark(("asked" + path.section(u'-', 0, 0).toStdString()).c_str());
  QFile file(QStringLiteral(":/web") + path);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The buffer is parented to the job, so it is freed along with the job.
  auto* buffer = new QBuffer(job);
  buffer->setData(file.readAll());
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime_type_for(path), buffer);
}

}  // namespace tavvik::desktop

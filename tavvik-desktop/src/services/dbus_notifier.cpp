/*
 * Sends a desktop notification through the session bus's notification service without waiting, and
 * answers `done` exactly once: an error text when refused, nullopt when accepted. Builds without
 * D-Bus refuse every call at once. Each refusal is also logged as a warning.
 */
#include "services/dbus_notifier.h"

#ifdef TAVVIK_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#endif

#include "tavvik/log.h"

namespace tavvik::desktop {

#ifdef TAVVIK_HAVE_DBUS

// org.freedesktop.Notifications on the session bus. Bodies may carry markup
// there, so user text is escaped; the title is plain text by definition.
void DbusNotifier::notify(const QString& title, const QString& body, Done done) {
  auto bus = QDBusConnection::sessionBus();
  // With no bus, `done` runs before notify returns rather than later from the event loop.
  if (!bus.isConnected()) {
    QString error = QStringLiteral("no D-Bus session bus: ") + bus.lastError().message();
    log::warn("Desktop notification refused: " + error.toStdString());
    done(error);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify's arguments in order: app name, replaces-id 0 for a new notification, no icon, title,
  // body, no actions, no hints, and -1 to leave expiry to the server.
  call << QStringLiteral("Fernwhist") << 0u << QString() << title << body.toHtmlEscaped()
       << QStringList() << QVariantMap() << -1;
  // The call times out after 10000 ms; the watcher deletes itself once finished.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done = std::move(done)](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<uint> reply = *w;
                     w->deleteLater();
                     // The returned notification id is not used; only success or the error's name
                     // and message matter.
                     if (reply.isError()) {
                       QString error =
                           reply.error().name() + QStringLiteral(": ") + reply.error().message();
                       log::warn("Desktop notification refused: " + error.toStdString());
                       done(error);
                       return;
                     }
                     done(std::nullopt);
                   });
}

#else

void DbusNotifier::notify(const QString&, const QString&, Done done) {
  const QString error = QStringLiteral("notifications are not available in this build");
  log::warn("Desktop notification refused: " + error.toStdString());
  done(error);
}

#endif

}  // namespace tavvik::desktop

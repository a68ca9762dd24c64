// A stand-in for the desktop's notification daemon on a private session bus:
// owns org.freedesktop.Notifications, appends every Notify call to the file
// named by argv[1] as one JSON line, refuses calls whose summary is "refuse",
// and prints "ready" once it owns the name.

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// QDBusContext gives Notify access to the incoming message, so it can answer with an error instead
// of a value.
class FakeNotifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotifications(QString log_path) : log_path_(std::move(log_path)) {}

 public Q_SLOTS:
  // Takes the eight Notify arguments in protocol order, and only app name, summary and body are
  // used. The log line is written before the refusal check, so refused calls are logged too.
  uint Notify(const QString& app_name, uint, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int) {
    // The file is opened per call, so each line is written by the time Notify returns. If the open
    // fails, the call is still answered.
    QFile log(log_path_);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
      QJsonObject entry{{QStringLiteral("app_name"), app_name},
                        {QStringLiteral("summary"), summary},
                        {QStringLiteral("body"), body}};
      // Compact output plus a newline gives one object per line, such as
      // {"app_name":"a","summary":"hi","body":""}.
      log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
    if (summary == u"refuse") {
      // The caller receives this D-Bus error name, and the 0 returned below is not sent as the
      // reply.
      sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Refused"),
                     QStringLiteral("refused by the test"));
      return 0;
    }
    // IDs start at 1 and rise by one per accepted call, and refused calls use no ID.
    return ++next_id_;
  }

  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

 private:
  QString log_path_;
  uint next_id_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavvik-fake-notifications LOG\n");
    return 2;
  }
  FakeNotifications service(QString::fromLocal8Bit(argv[1]));
  auto bus = QDBusConnection::sessionBus();
  // ExportAllSlots exports both Notify and GetCapabilities. A failure to register the object or to
  // take the name ends the process with exit 1.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "cannot own org.freedesktop.Notifications: %s\n",
                 bus.lastError().message().toLocal8Bit().constData());
    return 1;
  }
  // This is printed only after the name is owned, and flushed because stdout may be a pipe that a
  // waiting script reads.
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_notification_server.moc"

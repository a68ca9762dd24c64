#pragma once
// The native side of window.tavvikBridge: one object on the page's web
// channel. The page calls `call(id, command, argsJson)`; the answer comes back
// through `replied(id, ok, payload)` (the result as JSON text, or the error
// text), so commands may answer later.

#include <QObject>
#include <QString>

#include "commands/commands.h"

class QWebEnginePage;

namespace tavvik::desktop {

class HostBridge : public QObject {
  Q_OBJECT
 public:
  HostBridge(CommandContext context, QWebEnginePage* page, QObject* parent = nullptr);

 public Q_SLOTS:
  void call(int id, const QString& command, const QString& args_json);

 Q_SIGNALS:
  void replied(int id, bool ok, const QString& payload);

 private:
  CommandContext context_;
  QWebEnginePage* page_;
};

// The script injected into every page before it loads: qwebchannel.js and
// window.tavvikBridge.invoke(command, args) -> Promise, which answers
// get_local_connection_info with `info` itself.
QString bridge_script_source(const LocalConnectionInfo& info);

}  // namespace tavvik::desktop

#include "bridge/host_bridge.h"

#include <QPointer>
#include <QWebEnginePage>

#include "tavvik/log.h"

#include "app_scheme.h"

namespace tavvik::desktop {

HostBridge::HostBridge(CommandContext context, QWebEnginePage* page, QObject* parent)
    : QObject(parent), context_(context), page_(page) {}

void HostBridge::call(int id, const QString& command, const QString& args_json) {
  QPointer<HostBridge> self = this;
  // Each command answers once; a late answer after the window closed is dropped.
  Reply reply = [self, id](CommandResult result) {
    if (!self) return;
    Q_EMIT self->replied(id, result.ok,
                         result.ok ? QString::fromStdString(result.json) : result.error);
  };
  // Only the app's own pages may call; navigation elsewhere is blocked too,
  // this is the second lock.
  if (!is_app_origin(page_->url())) {
    log::warn("Bridge call refused from " + page_->url().toDisplayString().toStdString());
    reply(CommandResult::fail(
        QStringLiteral("native commands are only available to the app's own pages")));
    return;
  }
  const std::string name = command.toStdString();
  for (const auto& entry : native_commands()) {
    if (entry.name != name) continue;
    auto args = nlohmann::json::parse(args_json.toStdString(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      reply(CommandResult::fail(
          QStringLiteral("invalid args for command `%1`: expected one JSON object").arg(command)));
      return;
    }
    entry.run(context_, args, reply);
    return;
  }
  reply(CommandResult::fail(QStringLiteral("unknown command `%1`").arg(command)));
}

}  // namespace tavvik::desktop

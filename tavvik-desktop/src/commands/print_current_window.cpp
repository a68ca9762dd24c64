#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include "commands/commands.h"

namespace tavvik::desktop::commands {

// Prints the calling window's page through the print dialog -> null. The
// dialog opens from the event loop, not inside the channel's delivery.
void print_current_window(const CommandContext& ctx, const nlohmann::json&, Reply reply) {
  QPointer<QWebEngineView> view = ctx.view;
  Printer* printer = ctx.services->printer.get();
  QTimer::singleShot(0, view, [view, printer, reply] {
    if (!view) return;
    printer->print(view, [reply](ServiceError error) {
      reply(error ? CommandResult::fail(*error) : CommandResult::null());
    });
  });
}

}  // namespace tavvik::desktop::commands

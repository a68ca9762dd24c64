#include "commands/commands.h"

namespace tavvik::desktop::commands {

// { title, body } -> null once the notifier took it; its error text otherwise.
void send_desktop_notification(const CommandContext& ctx, const nlohmann::json& args, Reply reply) {
  auto title = string_arg(args, "send_desktop_notification", "title", reply);
  if (!title) return;
  auto body = string_arg(args, "send_desktop_notification", "body", reply);
  if (!body) return;
  ctx.services->notifier->notify(*title, *body, [reply](ServiceError error) {
    reply(error ? CommandResult::fail(*error) : CommandResult::null());
  });
}

}  // namespace tavvik::desktop::commands

#include "commands/commands.h"

namespace tavvik::desktop::commands {

// Prints the calling window's page through the print dialog -> null.
void print_current_window(const CommandContext& ctx, const nlohmann::json&, Reply reply) {
  ctx.services->printer->print(ctx.view, [reply](ServiceError error) {
    reply(error ? CommandResult::fail(*error) : CommandResult::null());
  });
}

}  // namespace tavvik::desktop::commands

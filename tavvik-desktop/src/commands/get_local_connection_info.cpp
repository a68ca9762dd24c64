#include "commands/commands.h"

namespace tavvik::desktop::commands {

// -> { base_url, session_token, data_dir }, the same values for the whole run;
// a start the core refused before the page loaded adds
// start_failure { reason, locale }, which the page shows instead of a journal.
void get_local_connection_info(const CommandContext& ctx, const nlohmann::json&, Reply reply) {
  nlohmann::ordered_json out;
  out["base_url"] = ctx.info->base_url;
  out["session_token"] = ctx.info->session_token;
  out["data_dir"] = ctx.info->data_dir;
  if (const auto& failure = ctx.info->start_failure) {
    out["start_failure"] = {{"reason", failure->reason}, {"locale", failure->locale}};
  }
  reply(CommandResult::value(out));
}

}  // namespace tavvik::desktop::commands

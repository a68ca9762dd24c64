/*
 * Holds the table the bridge looks command names up in, the JSON encoding of a successful result,
 * and the shared argument checks. A failed check answers the reply itself and returns none, so a
 * command only has to stop when it gets no value.
 */
#include "commands/commands.h"

namespace tavvik::desktop {

CommandResult CommandResult::value(const nlohmann::ordered_json& v) {
  // Dumps compactly with ASCII escaping off; invalid UTF-8 in a string becomes the replacement
  // character instead of throwing, so a reply is still produced.
  return {true, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

const std::vector<CommandEntry>& native_commands() {
  // Built once, on the first call. The bridge scans it in order and runs the first entry whose
  // name matches, so a later entry with the same name would never run.
  static const std::vector<CommandEntry> kTable = {
      {"get_local_connection_info", commands::get_local_connection_info},
      {"print_current_window", commands::print_current_window},
      {"open_external_url", commands::open_external_url},
      {"send_desktop_notification", commands::send_desktop_notification},
      {"save_file_with_dialog", commands::save_file_with_dialog},
      {"save_download_with_dialog", commands::save_download_with_dialog},
  };
  return kTable;
}

QString invalid_args_text(std::string_view command, std::string_view key,
                          std::string_view problem) {
  return QString::fromStdString("invalid args `" + std::string(key) + "` for command `" +
                                std::string(command) + "`: " + std::string(problem));
}

std::optional<QString> string_arg(const nlohmann::json& args, std::string_view command,
                                  std::string_view key, const Reply& reply) {
  auto it = args.find(key);
  // A key that is present with a null value passes this check and then fails as not a string.
  if (it == args.end()) {
    reply(CommandResult::fail(invalid_args_text(command, key, "missing required key")));
    return std::nullopt;
  }
  if (!it->is_string()) {
    reply(CommandResult::fail(invalid_args_text(command, key, "expected a string")));
    return std::nullopt;
  }
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace tavvik::desktop

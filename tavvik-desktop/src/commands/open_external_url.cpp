/*
 * Gates the addresses the page asks the system to open. The shared check trims the address and
 * allow-lists it by prefix, and the command wraps that check as a bridge reply.
 */
#include <array>

#include "tavvik/util/text.h"

#include "commands/commands.h"

namespace tavvik::desktop {

ServiceError open_allowed_url(Opener& opener, const QString& raw) {
  const std::string url = util::trim_ws(raw.toStdString());
  static constexpr std::array<std::string_view, 4> kAllowed = {"https://", "http://",
                                                               "tel:", "mailto:"};
  bool allowed = false;
  for (auto prefix : kAllowed) allowed = allowed || url.starts_with(prefix);
  if (!allowed) return QStringLiteral("僅支援開啟 http/https/tel/mailto 連結");
  if (auto error = opener.open(QString::fromStdString(url))) {
    return QStringLiteral("開啟外部連結失敗: ") + *error;
  }
  return std::nullopt;
}

namespace commands {

// { url } -> null; only http, https, tel and mailto (case-sensitive).
void open_external_url(const CommandContext& ctx, const nlohmann::json& args, Reply reply) {
  auto url = string_arg(args, "open_external_url", "url", reply);
  if (!url) return;
  auto error = open_allowed_url(*ctx.services->opener, *url);
  reply(error ? CommandResult::fail(*error) : CommandResult::null());
}

}  // namespace commands
}  // namespace tavvik::desktop

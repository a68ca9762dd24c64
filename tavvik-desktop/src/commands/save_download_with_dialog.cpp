#include <QUrl>

#include "commands/commands.h"

namespace tavvik::desktop::commands {

// { url } -> the saved path once the download has landed, or null when the
// user cancelled the save dialog. Only the API's own addresses are taken; the
// file is named by the API's reply. Large files (the full backup) go straight
// from the API to the disk instead of through the page.
void save_download_with_dialog(const CommandContext& ctx, const nlohmann::json& args, Reply reply) {
  auto raw = string_arg(args, "save_download_with_dialog", "url", reply);
  if (!raw) return;
  const QUrl url(*raw, QUrl::StrictMode);
  const QUrl api(QString::fromStdString(ctx.info ? ctx.info->base_url : std::string()));
  if (!url.isValid() || url.host().isEmpty() || url.scheme() != api.scheme() ||
      url.host() != api.host() || url.port() != api.port() || !url.path().startsWith(u"/api/v1/")) {
    reply(CommandResult::fail(invalid_args_text("save_download_with_dialog", "url",
                                                "expected an address of the app's API")));
    return;
  }
  if (!ctx.downloader) {
    reply(CommandResult::fail(QStringLiteral("downloads are not available here")));
    return;
  }
  ctx.downloader->download(url, std::move(reply));
}

}  // namespace tavvik::desktop::commands

#pragma once
// The native commands the page calls through the bridge. Each command checks
// its own arguments (the bridge's texts below) and answers through `reply`
// exactly once, on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "services/platform.h"
#include "startup.h"

class QUrl;
class QWebEngineView;

namespace tavvik::desktop {

struct CommandResult {
  bool ok = true;
  std::string json = "null";  // the result as JSON text when ok
  QString error;              // the rejection text otherwise

  static CommandResult value(const nlohmann::ordered_json& v);
  static CommandResult null() { return {}; }
  static CommandResult fail(QString text) { return {false, {}, std::move(text)}; }
};

using Reply = std::function<void(CommandResult)>;

// Downloads an address through the window's own download path (save dialog,
// side file renamed into place) and answers once that ends: the saved path,
// null when the user cancelled, or the failure.
class Downloader {
 public:
  virtual ~Downloader() = default;
  virtual void download(const QUrl& url, Reply reply) = 0;
};

struct CommandContext {
  const LocalConnectionInfo* info = nullptr;
  PlatformServices* services = nullptr;
  QWebEngineView* view = nullptr;  // the calling window's view
  Downloader* downloader = nullptr;
};

using Command = void (*)(const CommandContext&, const nlohmann::json& args, Reply reply);

struct CommandEntry {
  std::string_view name;
  Command run;
};

// The table the bridge dispatches on.
const std::vector<CommandEntry>& native_commands();

namespace commands {
void get_local_connection_info(const CommandContext&, const nlohmann::json& args, Reply reply);
void print_current_window(const CommandContext&, const nlohmann::json& args, Reply reply);
void open_external_url(const CommandContext&, const nlohmann::json& args, Reply reply);
void send_desktop_notification(const CommandContext&, const nlohmann::json& args, Reply reply);
void save_file_with_dialog(const CommandContext&, const nlohmann::json& args, Reply reply);
void save_download_with_dialog(const CommandContext&, const nlohmann::json& args, Reply reply);
}  // namespace commands

// The text argument `key`, or the bridge's rejection (then none).
std::optional<QString> string_arg(const nlohmann::json& args, std::string_view command,
                                  std::string_view key, const Reply& reply);
QString invalid_args_text(std::string_view command, std::string_view key, std::string_view problem);

// Trims, checks the http/https/tel/mailto allow-list and hands the address to
// the opener; the rejection text otherwise. Links of the page use it too.
ServiceError open_allowed_url(Opener& opener, const QString& raw);

// A suggested file name reduced to a bare name: no folders, no control
// characters, never empty.
QString bare_file_name(const QString& suggested);

}  // namespace tavvik::desktop

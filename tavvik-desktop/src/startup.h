#pragma once
// Start-up of the host: where the data lives, where an on-disk front end is,
// and the API server on a loopback port.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include "tavvik/server_task.h"

#include "backup_record.h"

namespace tavvik::desktop {

inline constexpr const char* kAppId = "app.tavvik.journal";
inline constexpr const char* kWindowTitle = "苔原筆記 Fernwhist — 全物種寵物健康日誌";

// A start the core refused before the window's page loads, which the page
// then shows in place of the journal.
struct StartFailure {
  // "data_folder_in_use": another window or tavvik-server holds the journal.
  std::string reason;
  // The language to say it in: the journal's, else the system's.
  std::string locale;
};

// What get_local_connection_info answers; fixed once published.
struct LocalConnectionInfo {
  std::string base_url;
  std::string session_token;
  std::string data_dir;
  std::optional<StartFailure> start_failure;
};

// TAVVIK_DATA_DIR when not blank (used untrimmed), else the per-user
// application data folder, else "./tavvik-data".
std::filesystem::path resolve_data_dir();

// The first folder holding index.html: TAVVIK_WEB_DIST_DIR, the resource
// folder's "web-dist" and "dist", and in development builds the source tree's
// web build.
std::optional<std::filesystem::path> resolve_web_dist_dir();

// Whether a failed start-up of the core is owed to a full disk: SQLite says
// so, the system does, or the data folder's disk has next to nothing free.
bool startup_failed_for_full_disk(const AppError& error, const std::filesystem::path& data_dir);

// The page's language as the journal at `data_dir` holds it, read without
// writing anything; empty when it cannot be read. `held_elsewhere`: another
// server has the journal open, and its log (kept beside the journal while
// it runs) may hold a language chosen since its start.
std::string read_ui_locale(const std::filesystem::path& data_dir, bool held_elsewhere = false);

// What the start-up dialog says of a failed start, in the page's language:
// the app's own words, and below them the core's message only where they
// name no cause. The core's full text goes to the log alone.
struct StartupFailureWords {
  QString text;
  QString detail;  // empty: none
};
StartupFailureWords startup_failure_words(const AppError& error,
                                          const std::filesystem::path& data_dir);

// The API server: bound and the data folder locked on the main thread at
// once, then the state is built and served from a thread of its own so the
// window never waits on the database. A failure is reported through
// `failed` on the main thread.
class EmbeddedServer : public QObject, public BackupRecord {
  Q_OBJECT
 public:
  // Binds 127.0.0.1:0 (exits the process when that fails) and takes the data
  // folder's lock; a lock refused is the start's failure, and a folder
  // another server holds is told to the page (info().start_failure). Once
  // the state is built, the due-reminder loop shows its summaries through
  // `show_reminder`.
  static std::unique_ptr<EmbeddedServer> bind(
      const std::filesystem::path& data_dir, std::optional<std::filesystem::path> web_dist_dir,
      services::notifications::ShowNotification show_reminder);
  ~EmbeddedServer() override;

  const LocalConnectionInfo& info() const { return info_; }
  // Whether the core holds the data folder: only then may the host touch
  // anything in it. Fixed from bind() on.
  bool holds_data_folder() const { return !lock_failure_; }
  void start();
  // The page's language (the journal's "locale" setting), else the
  // system's; from any thread.
  std::string ui_locale() const;
  std::optional<std::string> last_backup() override;
  void put_back_last_backup(const std::string& value) override;
  void take_back_last_backup(const std::string& set, const std::string& before) override;

 Q_SIGNALS:
  // The start-up dialog's words (startup_failure_words).
  void failed(const QString& text, const QString& detail);

 private:
  EmbeddedServer() = default;
  LocalConnectionInfo info_;
  std::filesystem::path data_dir_;
  std::atomic<bool> serving_{false};
  // The start was refused: another server holds the data folder.
  std::atomic<bool> held_elsewhere_{false};
  std::unique_ptr<ServerTask> task_;
  // The data folder's lock refused at bind(): nothing is served.
  std::optional<AppError> lock_failure_;
  std::thread starter_;
};

}  // namespace tavvik::desktop

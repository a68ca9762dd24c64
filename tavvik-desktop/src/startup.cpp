/*
 * Works out where the data and an on-disk front end live, and binds and starts the core's loopback
 * API server. EmbeddedServer::bind binds the port and takes the data folder's lock on the calling
 * thread. start() then runs ServerTask::serve on a starter thread and sets serving_ once it
 * succeeds. Any failure is turned into dialog words and emitted as failed() through the event
 * loop. Until serving_ is set, the locale is read straight from the journal file over a read-only
 * SQLite connection. After that, the core's own pool answers the locale and backup-record queries.
 */
#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>
#include <sqlite3.h>
#include <sys/statvfs.h>

#include "tavvik/db/db.h"
#include "tavvik/db/helpers.h"
#include "tavvik/log.h"
#include "tavvik/state.h"
#include "tavvik/util/text.h"

#include "files/host_texts.h"
#include "timings.h"

namespace tavvik::desktop {

std::filesystem::path resolve_data_dir() {
  if (const char* v = std::getenv("TAVVIK_DATA_DIR"); v && !util::is_blank(v)) {
    return std::filesystem::path(v);
  }
  const QString app_data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!app_data.isEmpty()) return std::filesystem::path(app_data.toStdString());
  return std::filesystem::path("./tavvik-data");
}

namespace {

// Uses status with an error_code, so a missing or unreadable folder yields false instead of
// throwing.
bool holds_index(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto st = std::filesystem::status(dir / "index.html", ec);
  return !ec && std::filesystem::exists(st);
}

}  // namespace

std::optional<std::filesystem::path> resolve_web_dist_dir() {
  std::vector<std::filesystem::path> candidates;
  // Candidates are tried in push order: the environment variable first, then the installed
  // resources, then the source tree.
  if (const char* v = std::getenv("TAVVIK_WEB_DIST_DIR")) candidates.emplace_back(v);
  // Installed layout: <prefix>/bin/tavvik-desktop and <prefix>/share/<id>/.
  const QString resources =
      QDir(QCoreApplication::applicationDirPath())
          .filePath(QStringLiteral("../share/%1").arg(QString::fromLatin1(kAppId)));
  if (QDir(resources).exists()) {
    // cleanPath folds the "../" away, so the candidates carry no parent hops.
    const std::filesystem::path root(QDir::cleanPath(resources).toStdString());
    candidates.push_back(root / "web-dist");
    candidates.push_back(root / "dist");
  }
#ifdef TAVVIK_SOURCE_WEB_DIST
  candidates.emplace_back(TAVVIK_SOURCE_WEB_DIST);
#endif
  for (const auto& dir : candidates) {
    if (holds_index(dir)) return dir;
  }
  return std::nullopt;
}

bool startup_failed_for_full_disk(const AppError& error, const std::filesystem::path& data_dir) {
  if (const auto& db = error.db_error()) {
    // SHMSIZE: the shared-memory file of the journal could not grow.
    if (db->code == SQLITE_FULL || db->extended_code == SQLITE_IOERR_SHMSIZE) return true;
  }
  const std::string text = error.debug_text();
  // Catches errors that reached the core without a structured SQLite code by matching the system's
  // ENOSPC message or SQLite's SQLITE_FULL text anywhere in the debug text.
  if (text.find(std::generic_category().message(ENOSPC)) != std::string::npos ||
      text.find(sqlite3_errstr(SQLITE_FULL)) != std::string::npos) {
    return true;
  }
  // Other I/O failures (a write, a sync) name no cause; a disk with next to
  // nothing free is it.
  constexpr unsigned long long kNearlyFull = 1 << 20;
  std::filesystem::path folder = data_dir;
  std::error_code ec;
  // On a first start the data folder may not exist yet. The loop walks up at most 64 levels to the
  // nearest existing ancestor, so statvfs measures the disk the folder would be created on.
  for (int up = 0; up < 64 && !folder.empty() && !std::filesystem::exists(folder, ec); ++up) {
    folder = folder.parent_path();
  }
  // A relative path that runs out of parents ends empty, and is then measured at the working
  // directory.
  if (folder.empty()) folder = ".";
  struct statvfs st {};
  // f_bavail counts the blocks free to unprivileged users. A failed statvfs answers false.
  return ::statvfs(folder.c_str(), &st) == 0 &&
         static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < kNearlyFull;
}

namespace {

// Returns the locale setting, or an empty string when the file, table, row or value is missing.
// The handle is closed even after a failed open, because SQLite may still hand one back; closing a
// null handle does nothing.
std::string locale_at(const std::string& uri) {
  sqlite3* db = nullptr;
  std::string locale;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM app_settings WHERE key = 'locale'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      if (const auto* text = sqlite3_column_text(st, 0))
        locale = reinterpret_cast<const char*>(text);
    }
    // Finalizing a null statement does nothing, so this also covers a failed prepare.
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return locale;
}

}  // namespace

std::string read_ui_locale(const std::filesystem::path& data_dir, bool held_elsewhere) {
  const std::filesystem::path file = data_dir / "tavvik.db";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::string uri = "file:";
  // With SQLITE_OPEN_URI, '?', '#' and '%' would start a query, a fragment or an escape, so each
  // is percent-encoded. For example, "/tmp/a?b" becomes "file:/tmp/a%3Fb".
  for (const char c : file.string()) {
    if (c == '?' || c == '#' || c == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  // The running server's log and its index are there already: reading
  // through them makes no file, and sees what it wrote since its start.
  if (held_elsewhere) {
    // An empty answer here falls through to the immutable read of the main file.
    if (auto locale = locale_at(uri + "?mode=ro"); !locale.empty()) return locale;
  }
  // Immutable: no side file is made or read, which a full disk could refuse.
  return locale_at(uri + "?immutable=1");
}

std::unique_ptr<EmbeddedServer> EmbeddedServer::bind(
    const std::filesystem::path& data_dir, std::optional<std::filesystem::path> web_dist_dir,
    services::notifications::ShowNotification show_reminder) {
  ServerTaskOptions options;
  options.data_dir = data_dir;
  options.host = "127.0.0.1";
  // Port 0 lets the system pick a free port; the port actually bound is read back through
  // base_url().
  options.port = 0;
  options.session_token = new_session_token();
  options.web_dist_dir = std::move(web_dist_dir);
  // The window shows the embedded files; the folder is only for the LAN server.
  options.serve_web_dist = false;
  options.show_due_reminder = std::move(show_reminder);

  auto task = ServerTask::bind(options);
  // Binding failure is fatal. The detail goes to the log and a short line to stderr, and then the
  // process exits with status 1.
  if (!task) {
    log::error("failed to bind local 127.0.0.1:0 port: " + task.error().debug_text());
    std::fprintf(stderr, "failed to bind local 127.0.0.1:0 port\n");
    std::exit(1);
  }
  timings::mark("listener_bound");
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
  server->task_ = std::move(*task);
  server->info_.base_url = server->task_->base_url();
  server->info_.session_token = *options.session_token;
  server->info_.data_dir = data_dir.string();
  server->data_dir_ = data_dir;
  log::info("Starting embedded tavvik-core on " + server->info_.base_url +
            " (data_dir=" + server->info_.data_dir + ")");
  // The folder is the core's before the host touches anything in it (its
  // list of saves, the web profile): a host the lock refuses touches nothing.
  if (auto locked = server->task_->lock_data_folder(); !locked) {
    // A refused lock is kept rather than returned. start() reports it in place of serving, and
    // holds_data_folder() answers false from now on.
    server->lock_failure_ = locked.error();
    if (data_folder_in_use(locked.error())) {
      // Set before ui_locale() runs just below, so that call reads through the other server's log
      // with mode=ro.
      server->held_elsewhere_.store(true, std::memory_order_release);
      server->info_.start_failure =
          StartFailure{"data_folder_in_use", known_ui_locale(server->ui_locale())};
    }
  }
  return server;
}

// The checks run in this order: folder in use, then full disk. Only the generic wording carries
// the core's message as detail.
StartupFailureWords startup_failure_words(const AppError& error,
                                          const std::filesystem::path& data_dir) {
  if (data_folder_in_use(error)) return {startup_folder_in_use_text(), {}};
  if (startup_failed_for_full_disk(error, data_dir)) return {startup_disk_full_text(), {}};
  return {startup_failed_text(), QString::fromStdString(error.message())};
}

void EmbeddedServer::start() {
  // Runs on whichever thread failed. The queued invokeMethod with this as context makes failed()
  // emit on the thread this object lives in.
  const auto report = [this](const AppError& error) {
    log::error("Failed to initialize tavvik-core state: " + error.debug_text());
    const StartupFailureWords words = startup_failure_words(error, data_dir_);
    QMetaObject::invokeMethod(
        this, [this, words] { Q_EMIT failed(words.text, words.detail); }, Qt::QueuedConnection);
  };
  // With the lock refused, serve() is never attempted and no starter thread is created.
  if (lock_failure_) {
    report(*lock_failure_);
    return;
  }
  starter_ = std::thread([this, report] {
    auto served = task_->serve();
    if (served) {
      // The release store pairs with the acquire loads in the readers, so once they see true, they
      // also see the state that serve() built.
      serving_.store(true, std::memory_order_release);
      timings::mark("server_listening");
      return;
    }
    report(served.error());
  });
}

std::string EmbeddedServer::ui_locale() const {
  std::string locale;
  // Before serving, the core's pool may not exist yet, so the file is read directly.
  if (!serving_.load(std::memory_order_acquire)) {
    locale = read_ui_locale(data_dir_, held_elsewhere_.load(std::memory_order_acquire));
  } else if (auto stored = db::get_setting(*task_->state().db, "locale"); stored && *stored) {
    locale = **stored;
  }
  // A journal that cannot be read says nothing of its language.
  return locale.empty() ? system_ui_locale() : locale;
}

// Answers nullopt when not serving or when the read failed. A missing row comes back as an empty
// string.
std::optional<std::string> EmbeddedServer::last_backup() {
  if (!serving_.load(std::memory_order_acquire)) return std::nullopt;
  auto value = db::get_setting(*task_->state().db, "last_backup_at");
  if (!value) return std::nullopt;
  return value->value_or(std::string());
}

void EmbeddedServer::put_back_last_backup(const std::string& value) {
  if (!serving_.load(std::memory_order_acquire)) return;
  db::Pool& pool = *task_->state().db;
  // A non-empty value is written back. An empty one stands for "no record", so the row is deleted
  // instead.
  if (!value.empty()) {
    if (auto put = db::set_setting(pool, "last_backup_at", value); !put)
      put.error().log_if_needed();
    return;
  }
  auto conn = pool.acquire();
  if (!conn) return;
  if (auto gone =
          conn->execute("DELETE FROM app_settings WHERE key = ?", std::string("last_backup_at"));
      !gone) {
    gone.error().log_if_needed();
  }
}

void EmbeddedServer::take_back_last_backup(const std::string& set, const std::string& before) {
  // An empty `set` means this run wrote no record, so there is nothing to take back.
  if (!serving_.load(std::memory_order_acquire) || set.empty()) return;
  auto conn = task_->state().db->acquire();
  if (!conn) return;
  const std::string key = "last_backup_at";
  // One statement: a record written meanwhile is never overwritten.
  auto done =
      before.empty()
          ? conn->execute("DELETE FROM app_settings WHERE key = ?1 AND value = ?2", key, set)
          : conn->execute(
                "UPDATE app_settings SET value = ?3, updated_at = ?4 "
                "WHERE key = ?1 AND value = ?2",
                key, set, before, db::now_iso_utc());
  if (!done) done.error().log_if_needed();
}

// Joins the starter first, so serve() has returned before stop() is called on the same task.
EmbeddedServer::~EmbeddedServer() {
  if (starter_.joinable()) starter_.join();
  if (task_) task_->stop();
}

}  // namespace tavvik::desktop

// The host's pure rules: suggested file names, the link allow-list, MIME
// types, where data and an on-disk front end are found, and the connection
// info reply; the bridge that shows due reminders from the loop's thread; and
// the host's own downloads of API files.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavvik/db/helpers.h"

#include "api_download.h"
#include "app_scheme.h"
#include "bridge/host_bridge.h"
#include "commands/commands.h"
#include "engine_env.h"
#include "files/host_texts.h"
#include "files/side_record.h"
#include "files/whole_file.h"
#include "services/due_reminder_shower.h"
#include "startup.h"
#include "termination.h"

// The host killed the moment a save's file is linked into the folder, in a
// child run with TAVVIK_DESKTOP_TEST_KILL_AT_LINK; as the kernel's call
// everywhere else.
extern "C" int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path,
                      int flags) {
  const long done = ::syscall(SYS_linkat, old_dir, old_path, new_dir, new_path, flags);
  if (done == 0 && std::getenv("TAVVIK_DESKTOP_TEST_KILL_AT_LINK") != nullptr &&
      std::strstr(new_path, "/.fernwhist-") != nullptr) {
    ::kill(::getpid(), SIGKILL);
  }
  return static_cast<int>(done);
}

namespace tavvik::desktop {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(BareFileName, KeepsOnlyAPlainName) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("report.csv"), QStringLiteral("report.csv")},
      {QStringLiteral("../secret/報告\a.csv"), QStringLiteral("報告.csv")},
      {QStringLiteral("C:\\Users\\x\\vet card.pdf"), QStringLiteral("vet card.pdf")},
      {QStringLiteral("a\u202Egpj.exe"), QStringLiteral("agpj.exe")},  // no bidi override
      {QStringLiteral("  name.txt\n"), QStringLiteral("name.txt")},
      {QStringLiteral("folder/"), QStringLiteral("download")},
      {QStringLiteral(".."), QStringLiteral("download")},
      {QString(), QStringLiteral("download")},
  };
  for (const auto& c : cases) EXPECT_EQ(bare_file_name(c.in), c.out) << c.in.toStdString();
}

class RecordingOpener final : public Opener {
 public:
  ServiceError open(const QString& url) override {
    opened.push_back(url);
    return failure;
  }
  std::vector<QString> opened;
  ServiceError failure;
};

TEST(OpenAllowedUrl, TrimsAndOpensOnlyTheFourSchemes) {
  const struct {
    const char* in;
    const char* opened;  // nullptr: refused
  } cases[] = {
      {"  https://example.com/a?b=1 \n", "https://example.com/a?b=1"},
      {"\u3000http://example.com\u3000", "http://example.com"},
      {"http://", "http://"},
      {"tel:", "tel:"},
      {"mailto:vet@example.org", "mailto:vet@example.org"},
      {"HTTPS://EXAMPLE.COM", nullptr},
      {"Mailto:x@y", nullptr},
      {"ftp://example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"tel", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    RecordingOpener opener;
    auto error = open_allowed_url(opener, QString::fromUtf8(c.in));
    if (c.opened) {
      EXPECT_FALSE(error) << c.in;
      ASSERT_EQ(opener.opened.size(), 1u) << c.in;
      EXPECT_EQ(opener.opened[0].toStdString(), c.opened);
    } else {
      ASSERT_TRUE(error) << c.in;
      EXPECT_EQ(error->toStdString(), "僅支援開啟 http/https/tel/mailto 連結");
      EXPECT_TRUE(opener.opened.empty()) << c.in;
    }
  }
}

TEST(OpenAllowedUrl, ReportsTheOpenersFailure) {
  RecordingOpener opener;
  opener.failure = QStringLiteral("no handler");
  auto error = open_allowed_url(opener, QStringLiteral("https://example.com"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->toStdString(), "開啟外部連結失敗: no handler");
}

TEST(AppScheme, MimeTypesAndOrigin) {
  EXPECT_EQ(mime_type_for(QStringLiteral("/index.html")), "text/html");
  EXPECT_EQ(mime_type_for(QStringLiteral("/assets/index-DmiLHJt3.js")), "text/javascript");
  EXPECT_EQ(mime_type_for(QStringLiteral("/assets/index-BVlaJNXp.CSS")), "text/css");
  EXPECT_EQ(mime_type_for(QStringLiteral("/manifest.json")), "application/json");
  EXPECT_EQ(mime_type_for(QStringLiteral("/assets/cat.webp")), "image/webp");
  EXPECT_EQ(mime_type_for(QStringLiteral("/assets.d/LICENSE")), "application/octet-stream");

  EXPECT_TRUE(is_app_origin(QUrl(QStringLiteral("tavvik://app/index.html"))));
  EXPECT_FALSE(is_app_origin(QUrl(QStringLiteral("tavvik://other/index.html"))));
  EXPECT_FALSE(is_app_origin(QUrl(QStringLiteral("tavvik://app:81/index.html"))));
  EXPECT_FALSE(is_app_origin(QUrl(QStringLiteral("https://app/index.html"))));
}

TEST(EngineEnv, SoftwareDrawingWithoutAGpuAndNoZygoteOnlyWithoutTheSandbox) {
  const QByteArray js = "--js-flags=--optimize-for-size";
  // Machine: flags, sandbox variable, render node, software GL, Quick backend set, xcb GL set.
  const struct {
    const char* name;
    EngineMachine machine;
    QByteArray flags;
    const char* quick_backend;
    const char* xcb_gl;
  } cases[] = {
      {"a GPU, sandboxed: only the script heap",
       {"", false, true, false, false, false},
       js,
       "",
       ""},
      {"no render node: software drawing, no OpenGL",
       {"", false, false, false, false, false},
       "--disable-gpu " + js,
       "software",
       "none"},
      {"software GL forced",
       {"", false, true, true, false, false},
       "--disable-gpu " + js,
       "software",
       "none"},
      {"the user's own choices stay",
       {"--js-flags=--jitless", false, false, false, true, true},
       "--js-flags=--jitless --disable-gpu",
       "",
       ""},
      {"--no-sandbox: no zygote, flags kept once",
       {" --no-sandbox  --disable-gpu ", false, true, false, false, false},
       "--no-sandbox --disable-gpu --no-zygote " + js,
       "",
       ""},
      {"the sandbox variable: no zygote",
       {"", true, true, false, false, false},
       "--no-zygote " + js,
       "",
       ""},
      {"single process: left alone",
       {"--no-sandbox --single-process", false, true, false, false, false},
       "--no-sandbox --single-process " + js,
       "",
       ""},
      {"a flag with a value counts",
       {"--disable-gpu=1 --no-zygote", true, false, false, false, false},
       "--disable-gpu=1 --no-zygote " + js,
       "software",
       "none"},
  };
  for (const auto& c : cases) {
    const EngineEnv env = engine_env(c.machine);
    EXPECT_EQ(env.chromium_flags, QByteArray(c.flags)) << c.name;
    EXPECT_EQ(env.quick_backend, QByteArray(c.quick_backend)) << c.name;
    EXPECT_EQ(env.xcb_gl_integration, QByteArray(c.xcb_gl)) << c.name;
  }
}

TEST(ResolveDataDir, BlankIsIgnoredAndSpacesAreKept) {
  const std::string per_user =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
  {
    ScopedEnv env("TAVVIK_DATA_DIR", "  \t ");
    EXPECT_EQ(resolve_data_dir().string(), per_user.empty() ? "./tavvik-data" : per_user);
  }
  {
    ScopedEnv env("TAVVIK_DATA_DIR", " /tmp/pets ");
    EXPECT_EQ(resolve_data_dir().string(), " /tmp/pets ");
  }
  {
    ScopedEnv env("TAVVIK_DATA_DIR", nullptr);
    EXPECT_EQ(resolve_data_dir().string(), per_user.empty() ? "./tavvik-data" : per_user);
  }
}

TEST(ResolveWebDistDir, TakesTheVariableOnlyWhenItHoldsIndexHtml) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  std::filesystem::create_directories(root / "empty");
  std::filesystem::create_directories(root / "built");
  std::ofstream(root / "built" / "index.html") << "<!doctype html>";
  {
    ScopedEnv env("TAVVIK_WEB_DIST_DIR", (root / "built").c_str());
    EXPECT_EQ(resolve_web_dist_dir(), root / "built");
  }
  {
    ScopedEnv env("TAVVIK_WEB_DIST_DIR", (root / "empty").c_str());
    auto found = resolve_web_dist_dir();
    if (found) {
      EXPECT_NE(*found, root / "empty");
      EXPECT_TRUE(std::filesystem::exists(*found / "index.html"));
    }
  }
}

// The three keys in order; a start refused before the page loaded adds why.
TEST(Commands, ConnectionInfoKeysInOrder) {
  LocalConnectionInfo info{"http://127.0.0.1:4321", std::string(64, 'a'), "/data", std::nullopt};
  const std::string keys = R"({"base_url":"http://127.0.0.1:4321","session_token":")" +
                           std::string(64, 'a') + R"(","data_dir":"/data")";
  const auto answer = [&info] {
    std::optional<CommandResult> got;
    commands::get_local_connection_info(CommandContext{&info}, nlohmann::json::object(),
                                        [&](CommandResult r) { got = r; });
    return got && got->ok ? got->json : std::string("<failed>");
  };
  EXPECT_EQ(answer(), keys + "}");
  info.start_failure = StartFailure{"data_folder_in_use", "zh-CN"};
  EXPECT_EQ(answer(),
            keys + R"(,"start_failure":{"reason":"data_folder_in_use","locale":"zh-CN"}})");
}

// A refused start says why in the system's language where the journal's
// cannot be read, picked from the system's as the page picks a browser's.
TEST(HostTexts, TheSystemsLanguageAmongTheThree) {
  const struct {
    QStringList languages;
    const char* locale;
  } cases[] = {
      {{QStringLiteral("en-GB"), QStringLiteral("zh-TW")}, "en-US"},
      {{QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-CN")}, "zh-CN"},
      {{QStringLiteral("zh_SG")}, "zh-CN"},
      {{QStringLiteral("zh-Hant-HK")}, "zh-TW"},
      {{QStringLiteral("zh")}, "zh-TW"},
      {{QStringLiteral("de-DE"), QStringLiteral("en")}, "en-US"},
      {{QStringLiteral("english")}, "zh-TW"},
      {{QStringLiteral("fr-FR")}, "zh-TW"},
      {{}, "zh-TW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui_locale_of_languages(c.languages), c.locale)
        << c.languages.join(u',').toStdString();
  }
}

// The page's bridge answers the connection info itself; it must be the
// command's own answer, whatever the folder's name holds.
TEST(BridgeScript, CarriesTheCommandsOwnConnectionInfo) {
  LocalConnectionInfo info{"http://127.0.0.1:4321", std::string(64, 'b'),
                           "/home/x/\"quoted\" \\ 資料 </script>\u2028"};
  std::string answer;
  commands::get_local_connection_info(CommandContext{&info}, nlohmann::json::object(),
                                      [&](CommandResult r) { answer = r.json; });
  const std::string source = bridge_script_source(info).toStdString();
  const std::string lead = "var connectionInfo = ";
  const auto at = source.find(lead);
  ASSERT_NE(at, std::string::npos);
  const auto end = source.find(";\n", at);
  ASSERT_NE(end, std::string::npos);
  const auto literal =
      nlohmann::json::parse(source.substr(at + lead.size(), end - at - lead.size()));
  ASSERT_TRUE(literal.is_string());
  EXPECT_EQ(literal.get<std::string>(), answer);
  EXPECT_EQ(nlohmann::json::parse(answer)["data_dir"], info.data_dir);
}

class RecordingSaveDialog final : public SaveDialog {
 public:
  std::optional<QString> choose(QWidget*, const QString&) override {
    ++asked;
    return std::nullopt;
  }
  int asked = 0;
};

TEST(Commands, BadArgumentsAreRefusedBeforeAnythingRuns) {
  LocalConnectionInfo info{"http://127.0.0.1:4321", std::string(64, 'a'), "/data"};
  PlatformServices services;
  auto dialog = std::make_unique<RecordingSaveDialog>();
  auto* dialog_ptr = dialog.get();
  services.save_dialog = std::move(dialog);
  auto opener = std::make_unique<RecordingOpener>();
  auto* opener_ptr = opener.get();
  services.opener = std::move(opener);
  CommandContext ctx{&info, &services, nullptr};
  const char* kNotApi =
      "invalid args `url` for command `save_download_with_dialog`: expected an address of the "
      "app's API";

  const struct {
    Command run;
    const char* args;
    const char* error;
  } cases[] = {
      {commands::open_external_url, "{}",
       "invalid args `url` for command `open_external_url`: missing required key"},
      {commands::open_external_url, R"({"url":1})",
       "invalid args `url` for command `open_external_url`: expected a string"},
      {commands::save_file_with_dialog, R"({"bytesBase64":""})",
       "invalid args `defaultFilename` for command `save_file_with_dialog`: missing required key"},
      {commands::save_file_with_dialog, R"({"defaultFilename":"a","bytesBase64":[1,2]})",
       "invalid args `bytesBase64` for command `save_file_with_dialog`: expected a string"},
      {commands::save_file_with_dialog, R"({"defaultFilename":"a","bytesBase64":"@@"})",
       "invalid args `bytesBase64` for command `save_file_with_dialog`: expected base64 text"},
      {commands::save_download_with_dialog, "{}",
       "invalid args `url` for command `save_download_with_dialog`: missing required key"},
      {commands::save_download_with_dialog,
       R"({"url":"https://files.example/api/v1/backup/export"})", kNotApi},
      {commands::save_download_with_dialog, R"({"url":"http://127.0.0.1:4321/index.html"})",
       kNotApi},
      {commands::save_download_with_dialog, R"({"url":"/api/v1/backup/export"})", kNotApi},
      {commands::save_download_with_dialog, R"({"url":"blob:tavvik://app/1"})", kNotApi},
      {commands::send_desktop_notification, R"({"body":"b"})",
       "invalid args `title` for command `send_desktop_notification`: missing required key"},
  };
  for (const auto& c : cases) {
    std::optional<CommandResult> got;
    c.run(ctx, nlohmann::json::parse(c.args), [&](CommandResult r) { got = r; });
    ASSERT_TRUE(got) << c.args;
    EXPECT_FALSE(got->ok) << c.args;
    EXPECT_EQ(got->error.toStdString(), c.error);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog_ptr->asked, 0);
  EXPECT_TRUE(opener_ptr->opened.empty());
}

// Answers at once with `error`, or never when `hold` is set.
class ScriptedNotifier final : public Notifier {
 public:
  void notify(const QString& title, const QString& body, Done done) override {
    calls.emplace_back(title, body);
    on_main_thread = on_main_thread && QThread::currentThread() == qApp->thread();
    if (!hold) done(error);
  }
  ServiceError error;
  bool hold = false;
  bool on_main_thread = true;
  std::vector<std::pair<QString, QString>> calls;
};

// Runs the main thread's events until `f` is ready (bounded, so a hang fails).
template <typename T>
bool pump_until_ready(std::future<T>& f) {
  for (int i = 0; i < 30000; ++i) {
    if (f.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return true;
    QCoreApplication::processEvents();
  }
  return false;
}

TEST(DueReminderShower, ShowsOnTheMainThreadAndReportsRefusals) {
  ScriptedNotifier notifier;
  DueReminderShower shower(notifier);
  const auto show = shower.callback();
  const auto shown = [&](const std::string& body) {
    auto f = std::async(std::launch::async, [&] { return show("照護提醒", body); });
    EXPECT_TRUE(pump_until_ready(f));
    return f.get();
  };
  EXPECT_TRUE(shown("待辦護理 (1)：<b>x</b>"));
  notifier.error = QStringLiteral("refused");
  EXPECT_FALSE(shown("b"));
  ASSERT_EQ(notifier.calls.size(), 2u);
  EXPECT_EQ(notifier.calls[0].first, QStringLiteral("照護提醒"));
  EXPECT_EQ(notifier.calls[0].second, QStringLiteral("待辦護理 (1)：<b>x</b>"));
  EXPECT_TRUE(notifier.on_main_thread);
}

TEST(DueReminderShower, CloseReleasesAWaitingCallAndShowsNothingMore) {
  ScriptedNotifier notifier;
  notifier.hold = true;
  DueReminderShower shower(notifier);
  const auto show = shower.callback();
  auto f = std::async(std::launch::async, [&] { return show("t", "b"); });
  for (int i = 0; i < 30000 && notifier.calls.empty(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(notifier.calls.size(), 1u);
  shower.close();
  EXPECT_FALSE(f.get());
  EXPECT_FALSE(show("t", "again"));
  QCoreApplication::processEvents();
  EXPECT_EQ(notifier.calls.size(), 1u);
}

// A loopback HTTP server that answers each request with the same bytes and
// closes the connection, or, `hang_up` false, keeps it open (a reply still
// under way).
class CannedServer {
 public:
  explicit CannedServer(QByteArray response, bool hang_up = true) : response_(std::move(response)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this, hang_up] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, hang_up] {
          *request += socket->readAll();
          if (!request->contains("\r\n\r\n")) return;
          socket->write(response_);
          if (hang_up) socket->disconnectFromHost();
        });
      }
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/backup/export?token=t")
                    .arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
  QByteArray response_;
};

// Answers from a list: a path, or none for a cancel.
class ScriptedSaveDialog final : public SaveDialog {
 public:
  std::optional<QString> choose(QWidget*, const QString& suggested_name) override {
    suggested.push_back(suggested_name);
    return answer;
  }
  std::optional<QString> answer;
  std::vector<QString> suggested;
};

QByteArray http_reply(const char* status, const QByteArray& headers, const QByteArray& body,
                      std::optional<qsizetype> length = std::nullopt) {
  return QByteArray("HTTP/1.1 ") + status + "\r\n" + headers +
         "Content-Length: " + QByteArray::number(length.value_or(body.size())) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Runs one download from the canned server to its end.
std::optional<CommandResult> download_from(ApiDownloader& downloads, const CannedServer& server) {
  std::optional<CommandResult> got;
  QEventLoop loop;
  downloads.download(server.url(), [&](CommandResult r) {
    got = std::move(r);
    loop.quit();
  });
  // Only so that a fault cannot hang the test.
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  if (!got) loop.exec();
  return got;
}

// The page's download of an API file: a refusal answers the server's reason
// and opens no dialog; a success is saved whole under the chosen name; a
// cut-off transfer or a cancelled dialog leaves nothing in the folder.
TEST(ApiDownload, ReportsTheServersReasonAndSavesOnlyWholeFiles) {
  const QByteArray archive(300 * 1024, 'z');
  const QByteArray named =
      "Content-Disposition: attachment; filename=\"fernwhist-backup-2026-12-16.fernwhist\"\r\n";
  const struct {
    const char* what;
    QByteArray response;
    bool cancel;
    std::optional<std::string> saved;  // the file's bytes when saved
    std::string error;                 // the failure's text, or its start with "*"
  } cases[] = {
      {"a refused export",
       http_reply(
           "400 Bad Request", "Content-Type: application/json\r\n",
           R"({"error":{"code":"VALIDATION_ERROR","message":"建立 ZIP 失敗: the export would leave too little free disk space","details":null}})"),
       false, std::nullopt, "建立 ZIP 失敗: the export would leave too little free disk space"},
      {"a plain-text rejection",
       http_reply("413 Payload Too Large", "Content-Type: text/plain\r\n",
                  "length limit exceeded\n"),
       false, std::nullopt, "length limit exceeded"},
      {"a refusal that says nothing", http_reply("502 Bad Gateway", "", ""), false, std::nullopt,
       "下載失敗 (502)"},
      {"an export", http_reply("200 OK", named, archive), false, archive.toStdString(), ""},
      {"an export cut off", http_reply("200 OK", named, archive.left(1000), archive.size()), false,
       std::nullopt, "*下載失敗: "},
      {"an export whose dialog was cancelled", http_reply("200 OK", named, archive), true,
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    CannedServer server(c.response);
    ScriptedSaveDialog dialog;
    const QString target = folder.filePath(QStringLiteral("備份.fernwhist"));
    if (!c.cancel) dialog.answer = target;
    ApiDownloader downloads(dialog, [] { return nullptr; });
    const std::optional<CommandResult> got = download_from(downloads, server);
    ASSERT_TRUE(got);
    EXPECT_EQ(downloads.in_progress(), 0);

    const bool refused = c.response.startsWith("HTTP/1.1 4") || c.response.startsWith("HTTP/1.1 5");
    EXPECT_EQ(dialog.suggested.size(), refused ? 0u : 1u);
    if (!refused && !dialog.suggested.empty()) {
      EXPECT_EQ(dialog.suggested[0].toStdString(), "fernwhist-backup-2026-12-16.fernwhist");
    }
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    if (c.saved) {
      ASSERT_TRUE(got->ok) << got->error.toStdString();
      EXPECT_EQ(got->json, nlohmann::json(target.toStdString()).dump());
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_TRUE(file.readAll().toStdString() == *c.saved);
      EXPECT_EQ(left, QStringList{QStringLiteral("備份.fernwhist")});
      continue;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
    if (c.error.empty()) {
      EXPECT_TRUE(got->ok);
      EXPECT_EQ(got->json, "null");
    } else if (c.error.starts_with('*')) {
      EXPECT_FALSE(got->ok);
      EXPECT_TRUE(got->error.toStdString().starts_with(c.error.substr(1)))
          << got->error.toStdString();
    } else {
      EXPECT_FALSE(got->ok);
      EXPECT_EQ(got->error.toStdString(), c.error);
    }
  }
}

// The file is written under a name of its own until it is whole: files of
// the folder with names like the target's (a browser's ".part" of the same
// backup, the user's own) are left as they were, whether the download is
// saved or cut off.
TEST(ApiDownload, LeavesTheFoldersOtherFilesAsTheyWere) {
  const QByteArray archive(300 * 1024, 'z');
  const QByteArray named =
      "Content-Disposition: attachment; filename=\"fernwhist-backup-2026-12-16.fernwhist\"\r\n";
  const struct {
    const char* what;
    QByteArray response;
    bool saved;
  } cases[] = {
      {"saved", http_reply("200 OK", named, archive), true},
      {"cut off", http_reply("200 OK", named, archive.left(1000), archive.size()), false},
  };
  const QStringList neighbours = {QStringLiteral("備份.fernwhist.part"),
                                  QStringLiteral("備份.fernwhist.tmp")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    for (const QString& name : neighbours) {
      QFile own(folder.filePath(name));
      ASSERT_TRUE(own.open(QIODevice::WriteOnly));
      own.write(name.toUtf8());
    }
    CannedServer server(c.response);
    ScriptedSaveDialog dialog;
    const QString target = folder.filePath(QStringLiteral("備份.fernwhist"));
    dialog.answer = target;
    ApiDownloader downloads(dialog, [] { return nullptr; });
    const std::optional<CommandResult> got = download_from(downloads, server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok, c.saved) << got->error.toStdString();
    QStringList want = neighbours;
    if (c.saved) want.prepend(QStringLiteral("備份.fernwhist"));
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::Files | QDir::Hidden, QDir::Name)
                  .join(u',')
                  .toStdString(),
              want.join(u',').toStdString());
    for (const QString& name : neighbours) {
      QFile own(folder.filePath(name));
      EXPECT_TRUE(own.open(QIODevice::ReadOnly) && own.readAll() == name.toUtf8())
          << name.toStdString();
    }
  }
}

// A tmpfs of its own size, mounted on a fresh folder; it takes the private
// user and mount namespace main() enters.
class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes);
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                       MS_NOSUID | MS_NODEV, options.constData()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  // As a disk the system mounted read-only (a locked card, a disk image).
  bool make_read_only() {
    return ::mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }
  QStringList names() const {
    return QDir(dir_.path())
        .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Fills the disk with a file of its own until only `room` bytes are free.
  qint64 leave_room(qint64 room) {
    const int fd = ::open(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const QByteArray block(4096, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.constData(), block.size())) > 0;) size += n;
    if (::ftruncate(fd, size - static_cast<off_t>(room)) != 0) size = -1;
    ::close(fd);
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &st) != 0) return -1;
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
  }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

bool write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs save_file_with_dialog to its end, the dialog answering `path`.
std::optional<CommandResult> save_through_command(const QString& path, const QByteArray& bytes) {
  PlatformServices services;
  auto dialog = std::make_unique<ScriptedSaveDialog>();
  dialog->answer = path;
  services.save_dialog = std::move(dialog);
  CommandContext ctx{nullptr, &services, nullptr};
  nlohmann::json args{{"defaultFilename", QFileInfo(path).fileName().toStdString()},
                      {"bytesBase64", bytes.toBase64().toStdString()}};
  std::optional<CommandResult> got;
  QEventLoop loop;
  commands::save_file_with_dialog(ctx, args, [&](CommandResult r) {
    got = std::move(r);
    loop.quit();
  });
  // Only so that a fault cannot hang the test.
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  if (!got) loop.exec();
  return got;
}

// Saves onto a full or nearly full disk: a save that does not fit fails with
// the full disk named in the page's language, keeps the old file byte for
// byte and leaves nothing new; a save that fits is whole. A neighbour named
// like a temporary of the target is never touched.
TEST(SmallDisk, EverySaveIsWholeOrNotThere) {
  enum class Via { Download, Command };
  const QByteArray old_backup(6000, 'o');
  const QByteArray old_csv("date,weight\n2026-11-01,4.2\n2026-11-08,4.3\n");
  const struct {
    const char* what;
    Via via;
    const char* locale;
    qint64 disk;
    qint64 room;
    QByteArray old;      // the target's bytes before, none when empty
    bool neighbour;      // "<target>.part" of someone else's beside it
    qsizetype size;      // bytes saved
    const char* reason;  // after "寫入檔案失敗: "; null when it fits
  } cases[] = {
      // Small enough to arrive as chunks that a buffered writer holds until the end.
      {"a backup whose last 8 KB do not fit", Via::Download, "zh-TW", 256 * 1024, 4096, old_backup,
       false, 4096 + 8043, "磁碟空間已滿，請先清出空間或改存到其他磁碟"},
      {"a 5 MB archive with 576 KiB free, beside a .part", Via::Download, "zh-TW", 8 << 20,
       576 * 1024, old_backup, true, 5'000'000, "磁碟空間已滿，請先清出空間或改存到其他磁碟"},
      {"a 60-byte save onto a file, no room", Via::Command, "en-US", 256 * 1024, 0, old_csv, false,
       60, "The disk is full. Free up some space or save to another disk."},
      {"a 10 KB save with 4 KiB free",
       Via::Command,
       "zh-CN",
       256 * 1024,
       4096,
       {},
       true,
       10'200,
       "磁盘空间已满，请先腾出空间或改存到其他磁盘"},
      {"a backup with room, beside a .part", Via::Download, "zh-TW", 4 << 20, 2 << 20, old_backup,
       true, 1 << 20, nullptr},
      {"a save with room onto a file", Via::Command, "en-US", 256 * 1024, 64 * 1024, old_csv, true,
       10'200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(c.disk);
    if (!disk.mounted()) GTEST_SKIP() << "no private mount namespace to mount a small disk in";
    const std::string locale = c.locale;
    set_ui_locale_source([locale] { return locale; });
    const QString target = disk.file(c.via == Via::Download ? QStringLiteral("備份.fernwhist")
                                                            : QStringLiteral("old.csv"));
    const QString part = target + QStringLiteral(".part");
    if (!c.old.isEmpty()) {
      ASSERT_TRUE(write_bytes(target, c.old));
    }
    if (c.neighbour) {
      ASSERT_TRUE(write_bytes(part, "someone else's"));
    }
    ASSERT_EQ(disk.leave_room(c.room), c.room);

    QByteArray body(c.size, '\0');
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    std::optional<CommandResult> got;
    if (c.via == Via::Download) {
      CannedServer server(http_reply("200 OK", "", body));
      ScriptedSaveDialog dialog;
      dialog.answer = target;
      ApiDownloader downloads(dialog, [] { return nullptr; });
      got = download_from(downloads, server);
    } else {
      got = save_through_command(target, body);
    }
    set_ui_locale_source(nullptr);
    ASSERT_TRUE(got);

    QStringList want{QStringLiteral("filler")};
    if (c.reason == nullptr || !c.old.isEmpty()) want << QFileInfo(target).fileName();
    if (c.neighbour) want << QFileInfo(part).fileName();
    want.sort();
    EXPECT_EQ(disk.names().join(u',').toStdString(), want.join(u',').toStdString());
    if (c.neighbour) {
      EXPECT_EQ(read_bytes(part), "someone else's");
    }
    if (c.reason == nullptr) {
      EXPECT_TRUE(got->ok) << got->error.toStdString();
      EXPECT_EQ(got->json, nlohmann::json(target.toStdString()).dump());
      EXPECT_TRUE(read_bytes(target) == body);
      continue;
    }
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->error.toStdString(), std::string("寫入檔案失敗: ") + c.reason);
    if (!c.old.isEmpty()) {
      EXPECT_TRUE(read_bytes(target) == c.old);
    }
  }
}

// The folder's entries, hidden ones included.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(
      QDir::Files | QDir::Hidden | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString patterned(qsizetype size) {
  QString s;
  for (qsizetype i = 0; i < size; ++i) s += QChar::fromLatin1(static_cast<char>('a' + i % 26));
  return s;
}

// A host that ends during a save, asked to (SIGTERM, as at log-out) or not
// (SIGKILL): the child writes a backup over k.fernwhist and a page download
// into its side folder, says so, and is ended there. The folder keeps the
// old backup byte for byte and nothing else, at once after SIGTERM, and
// after SIGKILL once the next start has run. In a folder that takes no new
// file the save is refused before a byte is written.
TEST(SavedFiles, AHostEndedMidSaveLeavesOnlyTheTarget) {
  const struct {
    const char* what;
    int signal;
    mode_t folder_mode;
  } cases[] = {
      {"SIGTERM", SIGTERM, 0755},
      {"SIGINT", SIGINT, 0755},
      {"SIGHUP", SIGHUP, 0755},
      {"SIGKILL", SIGKILL, 0755},
      {"SIGTERM, a folder that takes no new file", SIGTERM, 0555},
      {"SIGKILL, a folder that takes no new file", SIGKILL, 0555},
  };
  const QByteArray old_backup(200 * 1024, 'o');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    QTemporaryDir data;
    const QString target = folder.filePath(QStringLiteral("k.fernwhist"));
    ASSERT_TRUE(write_bytes(target, old_backup));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.folder_mode), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVVIK_DESKTOP_TEST_WRITER"), target);
    env.insert(QStringLiteral("TAVVIK_DESKTOP_TEST_DATA"), data.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30'000));
    const QByteArray under_way = c.folder_mode == 0555 ? "refused\n" : "writing\n";
    QByteArray said;
    while (!said.endsWith('\n') && child.waitForReadyRead(30'000)) {
      said += child.readAllStandardOutput();
    }
    EXPECT_EQ(said, under_way);
    ::kill(static_cast<pid_t>(child.processId()), c.signal);
    ASSERT_TRUE(child.waitForFinished(30'000));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    if (c.signal != SIGKILL) {
      // The loop ended and the clean-up ran, instead of the signal ending it.
      EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    } else {
      // The next start.
      start_side_record(data.path());
      stop_side_record();
    }
    EXPECT_EQ(entries(folder.path()).join(u',').toStdString(), "k.fernwhist");
    EXPECT_TRUE(read_bytes(target) == old_backup);
  }
}

// A host killed during the commit, once the save's file has its name in the
// folder and before it is renamed over the target: the next start removes
// that file, and the old backup is left as it was.
TEST(SavedFiles, AHostKilledBetweenLinkAndRenameLeavesNothingAfterTheNextStart) {
  QTemporaryDir folder;
  QTemporaryDir data;
  const QString target = folder.filePath(QStringLiteral("k.fernwhist"));
  const QByteArray old_backup(200 * 1024, 'o');
  ASSERT_TRUE(write_bytes(target, old_backup));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVVIK_DESKTOP_TEST_WRITER"), target);
  env.insert(QStringLiteral("TAVVIK_DESKTOP_TEST_DATA"), data.path());
  env.insert(QStringLiteral("TAVVIK_DESKTOP_TEST_KILL_AT_LINK"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForStarted(30'000));
  ASSERT_TRUE(child.waitForFinished(30'000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
  // The next start.
  start_side_record(data.path());
  stop_side_record();
  EXPECT_EQ(entries(folder.path()).join(u',').toStdString(), "k.fernwhist");
  EXPECT_TRUE(read_bytes(target) == old_backup);
}

// The start-up clean-up of the list of saves in progress. It runs only once
// the core holds the data folder's lock, so every run listed has ended,
// whatever its pid (one that ended, this host's own after a restart or in a
// sandbox, one in another pid namespace that looks alive or dead from here):
// all it listed goes. Nothing but a side file or folder is removed, and a
// link named like one goes without what it points to.
TEST(SavedFiles, TheNextStartRemovesWhatEveryEndedRunLeftAndNothingElse) {
  QProcess ended;
  ended.start(QStringLiteral("true"), {});
  ASSERT_TRUE(ended.waitForFinished(30'000));
  const qint64 dead = ended.processId();
  enum class Kind { Folder, File };
  using enum Kind;
  const struct {
    const char* what;
    qint64 pid;
    const char* name;
    Kind kind;
    bool stays;
  } cases[] = {
      {"a host that ended", dead, ".fernwhist-aB3dE6", Folder, false},
      {"a host that had this host's pid", ::getpid(), ".fernwhist-gH7iJ8", Folder, false},
      {"a side file of a host with this host's pid", ::getpid(), ".fernwhist-kL9mN0pQ1r.tmp", File,
       false},
      {"a host whose pid another process has now", ::getppid(), ".fernwhist-sT2uV4", Folder, false},
      {"a household file", dead, "weights.csv", File, true},
      {"a household folder", ::getpid(), "Backups", Folder, true},
  };
  QTemporaryDir folder;
  QTemporaryDir data;
  QTemporaryDir household;
  ASSERT_TRUE(write_bytes(household.filePath(QStringLiteral("k.fernwhist")), "kept"));
  QByteArray record;
  for (const auto& c : cases) {
    const QString path = folder.filePath(QString::fromLatin1(c.name));
    if (c.kind == Folder) {
      ASSERT_TRUE(QDir().mkdir(path));
      ASSERT_TRUE(write_bytes(QDir(path).filePath(QStringLiteral("p.fernwhist")), "partial"));
    } else {
      ASSERT_TRUE(write_bytes(path, "partial"));
    }
    record += QByteArray::number(c.pid) + '\t' + QFile::encodeName(path) + '\n';
  }
  const QString link = folder.filePath(QStringLiteral(".fernwhist-wX5yZ6"));
  ASSERT_TRUE(QFile::link(household.path(), link));
  record += QByteArray::number(dead) + '\t' + QFile::encodeName(link) + '\n';
  ASSERT_TRUE(
      write_bytes(QDir(data.path()).filePath(QStringLiteral("desktop-saves-in-progress")), record));

  start_side_record(data.path());
  stop_side_record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QFileInfo::exists(folder.filePath(QString::fromLatin1(c.name))), c.stays);
  }
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(read_bytes(household.filePath(QStringLiteral("k.fernwhist"))), "kept");
  EXPECT_EQ(read_bytes(QDir(data.path()).filePath(QStringLiteral("desktop-saves-in-progress"))),
            QByteArray());
}

// A side the exit cannot remove (the web engine still writes in a page
// download's side folder as the host ends on a signal) stays listed, and the
// next start removes it.
TEST(SavedFiles, ASideTheExitCouldNotRemoveGoesAtTheNextStart) {
  QTemporaryDir folder;
  QTemporaryDir data;
  const QString target = folder.filePath(QStringLiteral("k.fernwhist"));
  ASSERT_TRUE(write_bytes(target, "the backup before"));
  start_side_record(data.path());
  QString error;
  const QString side = make_side_folder(target, &error);
  ASSERT_FALSE(side.isEmpty()) << error.toStdString();
  // What the engine is still writing, where this host cannot remove it yet.
  const QString busy = QDir(side).filePath(QStringLiteral("busy"));
  ASSERT_TRUE(QDir().mkdir(busy));
  ASSERT_TRUE(write_bytes(QDir(busy).filePath(QStringLiteral("k.fernwhist")), "partial"));
  ASSERT_EQ(::chmod(QFile::encodeName(busy).constData(), 0555), 0);
  stop_side_record();
  ASSERT_TRUE(QFileInfo::exists(side)) << "nothing kept the side this time";
  ::chmod(QFile::encodeName(busy).constData(), 0755);

  // The next start.
  start_side_record(data.path());
  stop_side_record();
  EXPECT_EQ(entries(folder.path()).join(u',').toStdString(), "k.fernwhist");
  EXPECT_EQ(read_bytes(target), "the backup before");
}

// Drops what lets root write past a file's mode, in every thread made after,
// so the tests meet files as a household's account does.
void drop_file_mode_bypass() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  ::syscall(SYS_capset, &header, data);
}

// The child of AHostEndedMidSaveLeavesOnlyTheTarget: a backup save and a page
// download under way, the host's signal handling, and its clean-up at exit.
int run_writer_child(int argc, char** argv, const QString& target, const QString& data) {
  QCoreApplication app(argc, argv);
  end_loop_on_termination_signals();
  start_side_record(data);
  WholeFile backup(target);
  // Refused: the host is ended all the same, with no save under way.
  const QString refused = backup.open();
  if (refused.isEmpty()) {
    if (!backup.write(QByteArray(64 * 1024, 'n')).isEmpty()) return 3;
    // Killed in there (AHostKilledBetweenLinkAndRenameLeavesNothingAfterTheNextStart).
    if (std::getenv("TAVVIK_DESKTOP_TEST_KILL_AT_LINK") != nullptr)
      return backup.commit().isEmpty() ? 5 : 6;
    QString error;
    const QString side = make_side_folder(target, &error);
    if (side.isEmpty() ||
        !write_bytes(QDir(side).filePath(QStringLiteral("p.fernwhist")), "partial"))
      return 4;
  }
  std::fputs(refused.isEmpty() ? "writing\n" : "refused\n", stdout);
  std::fflush(stdout);
  const int status = app.exec();
  stop_side_record();
  return status;
}

// What a household may not write stays as it was, with the reason in the
// journal's language; a folder that takes no new file takes no save at all,
// new or over a file it holds, since only a file of its own beside the
// target can replace that whole. A disk mounted read-only is such a folder.
TEST(SavedFiles, KeepsWhatTheHouseholdProtected) {
  enum class Via { Download, Command, PageDownload, Print };
  const QByteArray old_bytes("date,weight\n2026-11-01,4.2\n");
  const char* kReadOnlyEn =
      "The file is read-only and cannot be replaced. Save under another name, or make the file "
      "writable first.";
  const char* kFolderEn = "This folder does not allow saving files. Save to another folder.";
  const struct {
    const char* what;
    Via via;
    const char* locale;
    mode_t file_mode;  // 0: no file before
    mode_t folder_mode;
    const char* reason;           // after "寫入檔案失敗: "; null when saved
    bool read_only_disk = false;  // the folder is a disk mounted read-only
  } cases[] = {
      {"a read-only backup", Via::Download, "en-US", 0444, 0755, kReadOnlyEn},
      {"a read-only CSV", Via::Command, "zh-TW", 0444, 0755,
       "這個檔案設為唯讀，無法覆蓋：請改用其他檔名，或先解除檔案的唯讀設定"},
      {"a read-only file in a read-only folder", Via::Command, "zh-CN", 0444, 0555,
       "这个文件设为只读，无法覆盖：请改用其他文件名，或先解除文件的只读设置"},
      {"a writable file in a read-only folder", Via::Command, "en-US", 0644, 0555, kFolderEn},
      {"a writable backup in a read-only folder", Via::Download, "zh-TW", 0640, 0555,
       "這個資料夾不允許寫入：請改存到其他資料夾"},
      {"a print onto a writable PDF in a read-only folder", Via::Print, "en-US", 0644, 0555,
       kFolderEn},
      {"a new file in a read-only folder", Via::Command, "en-US", 0, 0555, kFolderEn},
      {"a new backup in a read-only folder", Via::Download, "zh-TW", 0, 0555,
       "這個資料夾不允許寫入：請改存到其他資料夾"},
      {"a page download onto a read-only file", Via::PageDownload, "en-US", 0444, 0755,
       kReadOnlyEn},
      {"a page download onto a writable file in a read-only folder", Via::PageDownload, "zh-CN",
       0600, 0555, "这个文件夹不允许写入：请改存到其他文件夹"},
      {"a page download of a new file in a read-only folder", Via::PageDownload, "zh-CN", 0, 0555,
       "这个文件夹不允许写入：请改存到其他文件夹"},
      // A file kept from the other accounts stays so once replaced.
      {"a private backup", Via::Download, "en-US", 0600, 0755, nullptr},
      {"a private CSV", Via::Command, "en-US", 0600, 0755, nullptr},
      {"a page download onto a private file", Via::PageDownload, "en-US", 0600, 0755, nullptr},
      // Last: they need a disk of their own, which only a mount namespace gives.
      {"a backup over a file on a read-only disk", Via::Download, "zh-TW", 0644, 0755,
       "這個資料夾不允許寫入：請改存到其他資料夾", true},
      {"a new file on a read-only disk", Via::Command, "en-US", 0, 0755, kFolderEn, true},
      {"a save over a file on a read-only disk", Via::Command, "zh-CN", 0644, 0755,
       "这个文件夹不允许写入：请改存到其他文件夹", true},
      {"a page download onto a file on a read-only disk", Via::PageDownload, "en-US", 0644, 0755,
       kFolderEn, true},
      {"a print onto a PDF on a read-only disk", Via::Print, "zh-TW", 0644, 0755,
       "這個資料夾不允許寫入：請改存到其他資料夾", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir own_folder;
    std::optional<SmallDisk> disk;
    if (c.read_only_disk) {
      disk.emplace(1 << 20);
      if (!disk->mounted()) GTEST_SKIP() << "no private mount namespace to mount a disk in";
    }
    const QDir folder(disk ? disk->path() : own_folder.path());
    QTemporaryDir data;
    start_side_record(data.path());
    const QString target = folder.filePath(QStringLiteral("ro.csv"));
    if (c.file_mode != 0) {
      ASSERT_TRUE(write_bytes(target, old_bytes));
      ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.file_mode), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.folder_mode), 0);
    if (disk) {
      ASSERT_TRUE(disk->make_read_only()) << std::strerror(errno);
    }
    const std::string locale = c.locale;
    set_ui_locale_source([locale] { return locale; });
    const QByteArray body = patterned(70'000).toLatin1();
    std::optional<CommandResult> got;
    if (c.via == Via::Download) {
      CannedServer server(http_reply("200 OK", "", body));
      ScriptedSaveDialog dialog;
      dialog.answer = target;
      ApiDownloader downloads(dialog, [] { return nullptr; });
      got = download_from(downloads, server);
    } else if (c.via == Via::Command) {
      got = save_through_command(target, body);
    } else {
      QString error;
      if (c.via == Via::Print) {
        // As the printer saves the PDF it made.
        error = write_whole_file(target, body);
      } else if (const QString side = make_side_folder(target, &error); !side.isEmpty()) {
        // As the window does with the web engine's file.
        const QString written = QDir(side).filePath(QStringLiteral("ro.csv"));
        EXPECT_TRUE(write_bytes(written, body));
        error = land_from_side_folder(written, target, body.size());
      }
      got = error.isEmpty() ? CommandResult::null()
                            : CommandResult::fail(QStringLiteral("寫入檔案失敗: ") + error);
    }
    stop_side_record();
    // Nothing of the save is left in the data folder either.
    EXPECT_EQ(entries(data.path()).join(u',').toStdString(), "desktop-saves-in-progress");
    set_ui_locale_source(nullptr);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    ASSERT_TRUE(got);
    EXPECT_EQ(entries(folder.path()).join(u',').toStdString(), c.file_mode ? "ro.csv" : "");
    struct stat st {};
    if (c.reason == nullptr) {
      EXPECT_TRUE(got->ok) << got->error.toStdString();
      EXPECT_TRUE(read_bytes(target) == body);
      ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.file_mode);
      continue;
    }
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->error.toStdString(), std::string("寫入檔案失敗: ") + c.reason);
    if (c.file_mode != 0) {
      EXPECT_TRUE(read_bytes(target) == old_bytes);
      ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.file_mode);
    }
  }
}

// A save onto a link writes the file it names in the end, through a chain of
// links and onto another disk, for every writer; the links stay links and
// neither folder keeps anything of the save.
TEST(SmallDisk, SavesThroughLinksLandInTheRealFile) {
  enum class Via { Download, Command, PageDownload, Print };
  const struct {
    const char* what;
    Via via;
    bool chain;  // link -> link -> file, else link -> file
  } cases[] = {
      {"a backup download onto a link to another disk", Via::Download, false},
      {"a backup download onto a chain of links", Via::Download, true},
      {"a save onto a link to another disk", Via::Command, false},
      {"a save onto a chain of links", Via::Command, true},
      {"a page download onto a link to another disk", Via::PageDownload, false},
      {"a page download onto a chain of links", Via::PageDownload, true},
      {"a printed PDF onto a chain of links", Via::Print, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk other(4 << 20);
    if (!other.mounted()) GTEST_SKIP() << "no private mount namespace to mount a small disk in";
    QTemporaryDir folder;
    const QString real = other.file(QStringLiteral("real.fernwhist"));
    ASSERT_TRUE(write_bytes(real, "old"));
    const QString middle = folder.filePath(QStringLiteral("middle.fernwhist"));
    const QString target = folder.filePath(QStringLiteral("k.fernwhist"));
    if (c.chain) {
      ASSERT_TRUE(QFile::link(real, middle));
      ASSERT_TRUE(QFile::link(QStringLiteral("middle.fernwhist"), target));  // relative
    } else {
      ASSERT_TRUE(QFile::link(real, target));
    }
    const QByteArray body = patterned(300 * 1024).toLatin1();
    QString error;
    switch (c.via) {
      case Via::Download: {
        CannedServer server(http_reply("200 OK", "", body));
        ScriptedSaveDialog dialog;
        dialog.answer = target;
        ApiDownloader downloads(dialog, [] { return nullptr; });
        const auto got = download_from(downloads, server);
        ASSERT_TRUE(got);
        if (!got->ok) error = got->error;
        break;
      }
      case Via::Command: {
        const auto got = save_through_command(target, body);
        ASSERT_TRUE(got);
        if (!got->ok) error = got->error;
        break;
      }
      case Via::PageDownload: {
        // As the window does with the web engine's file.
        const QString side = make_side_folder(target, &error);
        if (side.isEmpty()) break;
        const QString written = QDir(side).filePath(QStringLiteral("k.fernwhist"));
        ASSERT_TRUE(write_bytes(written, body));
        error = land_from_side_folder(written, target, body.size());
        break;
      }
      case Via::Print:
        error = write_whole_file(target, body);
        break;
    }
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(read_bytes(real) == body);
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    if (c.chain) {
      EXPECT_TRUE(QFileInfo(middle).isSymLink());
      EXPECT_EQ(QFile::symLinkTarget(middle).toStdString(), real.toStdString());
    }
    EXPECT_EQ(entries(folder.path()).join(u',').toStdString(),
              c.chain ? "k.fernwhist,middle.fernwhist" : "k.fernwhist");
    EXPECT_EQ(other.names().join(u',').toStdString(), "real.fernwhist");
  }
}

// Every file under `folder` with its bytes.
std::map<std::string, QByteArray> files_under(const std::filesystem::path& folder) {
  std::map<std::string, QByteArray> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().string()] = read_bytes(QString::fromStdString(entry.path().string()));
  }
  return files;
}

// What a start that failed showed: the dialog's words (its text, then its
// detail after a blank line), what the page was told, and whether the core
// held the data folder.
struct FailedStart {
  QString reason;
  std::optional<StartFailure> told_the_page;
  bool held_the_folder = false;
};

// Starts the embedded core on `data` as the host does, the dialog's language
// taken from it; what it showed for not starting, if it failed.
std::optional<FailedStart> failed_start(const std::filesystem::path& data) {
  auto server = EmbeddedServer::bind(data, std::nullopt, {});
  set_ui_locale_source([s = server.get()] { return s->ui_locale(); });
  std::optional<FailedStart> failed;
  QEventLoop loop;
  QObject::connect(server.get(), &EmbeddedServer::failed, &loop,
                   [&](const QString& text, const QString& detail) {
                     failed = FailedStart{
                         detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail,
                         server->info().start_failure, server->holds_data_folder()};
                     loop.quit();
                   });
  server->start();
  // Only so that a fault cannot hang the test.
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  loop.exec();
  server.reset();
  set_ui_locale_source(nullptr);
  return failed;
}

// Start-up with the journal on a full disk: the dialog's reason names the
// full disk in the journal's language, and the journal stays as it was.
TEST(SmallDisk, StartUpOnAFullDiskNamesIt) {
  SmallDisk disk(16 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no private mount namespace to mount a small disk in";
  const std::filesystem::path data = disk.file(QStringLiteral("data")).toStdString();
  EmbeddedServer::bind(data, std::nullopt, {})->start();  // going, it waits for the start
  ASSERT_TRUE(std::filesystem::exists(data / "tavvik.db"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "tavvik.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE app_settings SET value = 'en-US' WHERE key = 'locale'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto before = files_under(data);
  ASSERT_EQ(disk.leave_room(0), 0);

  const auto failed = failed_start(data);
  ASSERT_TRUE(failed) << "the core started on a full disk";
  EXPECT_EQ(failed->reason.toStdString(),
            "The disk that holds the journal is full. Free up some space, then open the program "
            "again. The journal is left as it was.");
  EXPECT_FALSE(failed->told_the_page);
  // SQLite may leave an empty log and its shared-memory index (no data of
  // the journal's); the journal itself is untouched.
  const auto after = files_under(data);
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name;
  }
  for (const auto& [name, bytes] : after) {
    if (before.contains(name) || name.ends_with("tavvik.db-shm")) continue;
    EXPECT_TRUE(name.ends_with("tavvik.db-wal") && bytes.isEmpty()) << name;
  }
}

// Start-up on a journal another server holds (a second window, or
// tavvik-server on the same folder): the dialog's reason names it in the
// journal's language, the one the household chose in that running window
// (still only in its log), and the start touched nothing, not even a
// temporary file a stopped server would have left.
TEST(StartUp, AJournalOpenElsewhereIsNamed) {
  QTemporaryDir dir;
  const std::filesystem::path data = dir.filePath(QStringLiteral("data")).toStdString();
  EmbeddedServer::bind(data, std::nullopt, {})->start();  // going, it waits for the start
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "tavvik.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE app_settings SET value = 'zh-CN' WHERE key = 'locale'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ServerTaskOptions options;
  options.data_dir = data;
  options.session_token = "t";
  auto holder = ServerTask::start(options);
  ASSERT_TRUE(holder) << holder.error().debug_text();
  ASSERT_TRUE(db::set_setting(*(*holder)->state().db, "locale", "en-US"));
  ASSERT_TRUE(write_bytes(
      QString::fromStdString((data / "backups" / "upload-01J0000000000000000000001.tmp").string()),
      "left by a stopped server"));
  // The running server's shared index of its log takes a mark from any
  // reader; it is there before and after, and every other file is as it was.
  const std::string log_index = (data / "tavvik.db-shm").string();
  auto files_but_the_index = [&] {
    auto files = files_under(data);
    files[log_index] = QByteArray("(there)");
    return files;
  };
  ASSERT_TRUE(std::filesystem::exists(log_index));
  const auto before = files_but_the_index();

  const auto failed = failed_start(data);
  ASSERT_TRUE(failed) << "a second server started on a journal in use";
  // The app's own words alone: the core's text stays in the log.
  EXPECT_EQ(failed->reason.toStdString(),
            "This journal is already open in another Fernwhist window or in tavvik-server. Use "
            "that window, or close it and open the program again. The journal is left as it was.");
  // The page hears it too, before it draws anything, and the host keeps off
  // the folder.
  ASSERT_TRUE(failed->told_the_page);
  EXPECT_EQ(failed->told_the_page->reason, "data_folder_in_use");
  EXPECT_EQ(failed->told_the_page->locale, "en-US");
  EXPECT_FALSE(failed->held_the_folder);
  ASSERT_TRUE(std::filesystem::exists(log_index));
  EXPECT_EQ(files_but_the_index(), before);
}

// A backup the host does not save is no backup: the export's record of it is
// taken back, so the reminder still counts from the last one saved.
TEST(SmallDisk, OnlyASavedBackupCountsForTheReminder) {
  QTemporaryDir data;
  auto server = EmbeddedServer::bind(data.path().toStdString(), std::nullopt, {});
  server->start();
  // Waits for the journal to open (start() answers only a failure).
  for (int i = 0; i < 6000 && !server->last_backup(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server->last_backup()) << "the journal did not open";
  const QUrl url(QString::fromStdString(
      server->info().base_url + "/api/v1/backup/export?token=" + server->info().session_token));
  const std::string earlier = "2026-11-01T08:00:00.000Z";
  const struct {
    const char* what;
    std::string before;  // "" for never
    qint64 room;
    bool cancel;
    bool saved;
  } cases[] = {
      {"saved", earlier, 8 << 20, false, true},
      {"refused by a full disk", earlier, 0, false, false},
      {"never backed up, refused by a full disk", "", 0, false, false},
      {"cancelled", earlier, 8 << 20, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(16 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no private mount namespace to mount a small disk in";
    ASSERT_EQ(disk.leave_room(c.room), c.room);
    server->put_back_last_backup(c.before);
    ASSERT_EQ(server->last_backup(), c.before);
    ScriptedSaveDialog dialog;
    if (!c.cancel) dialog.answer = disk.file(QStringLiteral("備份.fernwhist"));
    ApiDownloader downloads(dialog, [] { return nullptr; });
    downloads.set_backup_record(server.get());
    std::optional<CommandResult> got;
    QEventLoop loop;
    downloads.download(url, [&](CommandResult r) {
      got = std::move(r);
      loop.quit();
    });
    // Only so that a fault cannot hang the test.
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    if (!got) loop.exec();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok && got->json != "null", c.saved) << got->error.toStdString();
    const std::optional<std::string> after = server->last_backup();
    ASSERT_TRUE(after);
    if (c.saved) {
      EXPECT_GT(*after, c.before);
    } else {
      EXPECT_EQ(*after, c.before);
    }
  }
}

// An export the host does not save takes back only its own record: a backup
// another page exported while the Save dialog was open keeps its time.
TEST(BackupRecordPutBack, LeavesATimeSetWhileTheDialogWasOpen) {
  QTemporaryDir data;
  auto server = EmbeddedServer::bind(data.path().toStdString(), std::nullopt, {});
  server->start();
  // Waits for the journal to open (start() answers only a failure).
  for (int i = 0; i < 6000 && !server->last_backup(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server->last_backup()) << "the journal did not open";
  const QUrl url(QString::fromStdString(
      server->info().base_url + "/api/v1/backup/export?token=" + server->info().session_token));
  const std::string earlier = "2026-11-01T08:00:00.000Z";
  server->put_back_last_backup(earlier);

  // Cancels, after a phone's page exported the journal meanwhile.
  struct ExportElsewhereThenCancel final : SaveDialog {
    QUrl export_url;
    EmbeddedServer* record = nullptr;
    std::optional<std::string> set_meanwhile;
    std::optional<QString> choose(QWidget*, const QString&) override {
      QNetworkAccessManager network;
      network.setProxy(QNetworkProxy::NoProxy);
      QNetworkReply* got = network.get(QNetworkRequest(export_url));
      QEventLoop loop;
      QObject::connect(got, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      // Only so that a fault cannot hang the test.
      QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
      if (!got->isFinished()) loop.exec();
      if (got->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
        set_meanwhile = record->last_backup();
      delete got;
      return std::nullopt;
    }
  } dialog;
  dialog.export_url = url;
  dialog.record = server.get();
  ApiDownloader downloads(dialog, [] { return nullptr; });
  downloads.set_backup_record(server.get());
  std::optional<CommandResult> got;
  QEventLoop loop;
  downloads.download(url, [&](CommandResult r) {
    got = std::move(r);
    loop.quit();
  });
  // Only so that a fault cannot hang the test.
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  if (!got) loop.exec();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json, "null") << got->error.toStdString();
  ASSERT_TRUE(dialog.set_meanwhile) << "the second export failed";
  EXPECT_GT(*dialog.set_meanwhile, earlier);
  EXPECT_EQ(server->last_backup(), dialog.set_meanwhile);
}

// A host asked to end (SIGTERM, as at log-out) while it writes an export
// saved no backup: its window goes with the save under way, the old file
// stays, and the export's record is taken back, so the reminder still counts
// from the backup before.
TEST(BackupRecordPutBack, AnExportUnderWayWhenTheHostEndsIsTakenBack) {
  struct Record final : BackupRecord {
    std::vector<std::string> reads;  // what the record reads, in turn
    std::vector<std::pair<std::string, std::string>> taken_back;
    std::optional<std::string> last_backup() override {
      const std::string value = reads.front();
      if (reads.size() > 1) reads.erase(reads.begin());
      return value;
    }
    void put_back_last_backup(const std::string&) override {}
    void take_back_last_backup(const std::string& set, const std::string& before) override {
      taken_back.emplace_back(set, before);
    }
  } record;
  const std::string earlier = "2026-11-01T08:00:00.000Z";
  const std::string exported = "2026-12-17T09:00:00.000Z";
  // Before the export, then as the export left it when its reply began.
  record.reads = {earlier, exported};
  const QByteArray archive(300 * 1024, 'z');
  CannedServer server(http_reply("200 OK", "", archive.left(64 * 1024), archive.size()), false);
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("k.fernwhist"));
  ASSERT_TRUE(write_bytes(target, "the backup before"));

  // Answers the place and lets the test go on once the save has begun.
  struct Dialog final : SaveDialog {
    QEventLoop* begun = nullptr;
    QString answer;
    std::optional<QString> choose(QWidget*, const QString&) override {
      begun->quit();  // returns to the test once the file is open
      return answer;
    }
  } dialog;
  QEventLoop begun;
  dialog.begun = &begun;
  dialog.answer = target;
  {
    ApiDownloader downloads(dialog, [] { return nullptr; });
    downloads.set_backup_record(&record);
    downloads.download(server.url(), [](CommandResult) {});
    // Only so that a fault cannot hang the test.
    QTimer::singleShot(60'000, &begun, &QEventLoop::quit);
    begun.exec();
    ASSERT_EQ(downloads.in_progress(), 1) << "the save did not begin";
  }  // the window goes, as the host ends

  EXPECT_EQ(record.taken_back,
            (std::vector<std::pair<std::string, std::string>>{{exported, earlier}}));
  EXPECT_EQ(read_bytes(target), "the backup before");
  EXPECT_EQ(entries(folder.path()).join(u',').toStdString(), "k.fernwhist");
}

}  // namespace
}  // namespace tavvik::desktop

int main(int argc, char** argv) {
  // The small-disk cases mount a tmpfs, which takes a user and mount namespace
  // of this run's own; without one they are skipped.
  if (std::getenv("TAVVIK_DESKTOP_TESTS_IN_NAMESPACE") == nullptr) {
    ::setenv("TAVVIK_DESKTOP_TESTS_IN_NAMESPACE", "1", 1);
    if (std::system("unshare -Urm true >/dev/null 2>&1") == 0) {
      std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-Urm")};
      for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
      args.push_back(nullptr);
      ::execvp("unshare", args.data());
    }
  }
  // Before any thread starts, so that every thread is without them.
  tavvik::desktop::drop_file_mode_bypass();
  QCoreApplication::setApplicationName(QString::fromLatin1(tavvik::desktop::kAppId));
  if (const char* target = std::getenv("TAVVIK_DESKTOP_TEST_WRITER")) {
    return tavvik::desktop::run_writer_child(argc, argv, QString::fromLocal8Bit(target),
                                             qEnvironmentVariable("TAVVIK_DESKTOP_TEST_DATA"));
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

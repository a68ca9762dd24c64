// The server task's two steps: the listener is bound before the state exists,
// and a state that cannot be built leaves no listener behind. A way to show
// reminders starts the due-reminder loop once the state exists.

#include "tavvik/server_task.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "support/test_server.h"

namespace tavvik {
namespace {

ServerTaskOptions options_for(const std::filesystem::path& data_dir) {
  ServerTaskOptions o;
  o.data_dir = data_dir;
  o.session_token = "t";
  return o;
}

TEST(ServerTask, BindsFirstAndAnswersOnlyAfterServe) {
  test::TempDir dir;
  auto task = ServerTask::bind(options_for(dir.path() / "data"));
  ASSERT_TRUE(task) << task.error().debug_text();
  EXPECT_GT((*task)->port(), 0);
  EXPECT_EQ((*task)->base_url(), "http://127.0.0.1:" + std::to_string((*task)->port()));
  // Nothing is opened before serve().
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "tavvik.db"));

  auto served = (*task)->serve();
  ASSERT_TRUE(served) << served.error().debug_text();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "tavvik.db"));
  httplib::Client client("127.0.0.1", (*task)->port());
  auto res = client.Get("/api/v1/pets", {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(ServerTask, FailedStateClosesTheListener) {
  test::TempDir dir;
  // The data directory cannot be created below a plain file.
  std::ofstream(dir.path() / "file") << "x";
  auto task = ServerTask::bind(options_for(dir.path() / "file" / "data"));
  ASSERT_TRUE(task);
  const int port = (*task)->port();
  EXPECT_FALSE((*task)->serve());

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(2, 0);
  auto res = client.Get("/health");
  EXPECT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Connection);
}

TEST(ServerTask, StopWithoutServeReleasesThePort) {
  test::TempDir dir;
  int port = 0;
  {
    auto task = ServerTask::bind(options_for(dir.path()));
    ASSERT_TRUE(task);
    port = (*task)->port();
  }
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2, 0);
  EXPECT_FALSE(client.Get("/health"));
}

// The listening socket of this process on `port`, or -1.
int listener_fd(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port &&
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 && listening) {
      return fd;
    }
  }
  return -1;
}

TEST(ServerTask, ServingThatEndsByItselfIsLoggedAsAnError) {
  test::TempDir dir;
  auto task = ServerTask::start(options_for(dir.path()));
  ASSERT_TRUE(task) << task.error().debug_text();
  const int fd = listener_fd((*task)->port());
  ASSERT_GE(fd, 0);

  testing::internal::CaptureStdout();
  // Something other than stop() ends the accept loop.
  ::shutdown(fd, SHUT_RDWR);
  httplib::Client client("127.0.0.1", (*task)->port());
  client.set_connection_timeout(1, 0);
  for (int i = 0; i < 50 && client.Get("/health"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The serving thread logs after its loop ends; on a busy machine that can take a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  (*task)->stop();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR Embedded HTTP server exited: "), std::string::npos) << out;

  // A stop is no failure.
  auto again = ServerTask::start(options_for(dir.path()));
  ASSERT_TRUE(again);
  testing::internal::CaptureStdout();
  (*again)->stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("exited"), std::string::npos);
}

TEST(ServerTask, StartsTheDueReminderLoopOnceTheStateExists) {
  test::TempDir dir;
  {
    // A journal that already holds a long overdue schedule.
    AppConfig config;
    config.data_dir = dir.path();
    ASSERT_TRUE(init_state(config));
    test::DirectDb(dir.path())
        .exec(
            "INSERT INTO care_schedules (id, title, category, interval_days, next_due_date, "
            "created_at, updated_at) VALUES ('S1', '驅蟲', 'deworming', 7, '2000-01-01', "
            "'2000-01-01T00:00:00.000Z', '2000-01-01T00:00:00.000Z')");
  }
  std::promise<std::string> shown;
  auto options = options_for(dir.path());
  options.show_due_reminder = [&](const std::string&, const std::string& body) {
    shown.set_value(body);
    return true;
  };
  auto task = ServerTask::start(options);
  ASSERT_TRUE(task) << task.error().debug_text();
  auto body = shown.get_future();
  ASSERT_EQ(body.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(body.get(), "待辦護理 (1)：全家庭・驅蟲");
}

}  // namespace
}  // namespace tavvik

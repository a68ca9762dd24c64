// The server's life cycle: a stop right after start must end the listener.

#include "tavvik/http/server.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

namespace tavvik::http {
namespace {

std::shared_ptr<const Router> empty_router() { return std::make_shared<Router>(std::vector<Route>{}); }

// Before the fix, a stop() that came before the accept loop was lost and
// stop() then waited on the listener thread for ever.
TEST(HttpServerTest, StopRightAfterStartReturns) {
  for (int i = 0; i < 40; ++i) {
    ServerOptions options;
    options.router = empty_router();
    HttpServer server(options);
    ASSERT_TRUE(server.bind("127.0.0.1", 0));
    server.start();
    server.stop();
  }
}

TEST(HttpServerTest, StartedServerAnswersUntilStopped) {
  ServerOptions options;
  options.router = empty_router();
  HttpServer server(options);
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();
  httplib::Client client("127.0.0.1", *port);
  auto r = client.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  server.stop();
  httplib::Client after("127.0.0.1", *port);
  after.set_connection_timeout(1, 0);
  EXPECT_FALSE(after.Get("/health"));
}

}  // namespace
}  // namespace tavvik::http

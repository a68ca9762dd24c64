/*
 * Runs an httplib server on its own thread with one catch-all GET handler. Under mutex_ the
 * handler notes the User-Agent, counts the hit and copies the canned Answer for the path. It then
 * sends that body whole, in 64 KiB chunks, one byte at a time, or after a hang. stopping_ and
 * stop_cv_ let the destructor cut short hanging and trickling answers before it stops the server
 * and joins the thread.
 */
#include "support/standin_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace tavvik::test {

StandInServer::StandInServer() {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      user_agent_ = req.get_header_value("User-Agent");
      ++hits_[req.path];
      auto it = answers_.find(req.path);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      answer = it->second;
    }
    res.status = answer.status;
    if (answer.pace == Pace::Hang) {
      std::unique_lock lock(mutex_);
      // Holds the reply until the destructor sets stopping_, or 30 seconds pass, then sends the
      // body.
      stop_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return stopping_.load(); });
      res.set_content(answer.body, "application/json");
      return;
    }
    // Shared, because httplib calls the content provider after this handler has returned, and the
    // provider must keep the body alive.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    if (answer.pace == Pace::Trickle) {
      res.set_chunked_content_provider(
          "application/json", [this, body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size() || stopping_) {
              sink.done();
              return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return sink.write(body->data() + offset, 1);
          });
    } else if (answer.chunked) {
      res.set_chunked_content_provider(
          "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
            return sink.write(body->data() + offset, n);
          });
    } else {
      res.set_content(*body, "application/json");
    }
  });
  // Binding before listening fixes a free port that port() can report as soon as the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop() before the loop runs would be ignored.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandInServer::~StandInServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a hanging handler cannot miss it between checking its predicate and
    // starting to wait.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_.stop();
  thread_.join();
}

void StandInServer::answer(const std::string& path, Answer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

std::string StandInServer::user_agent() {
  std::lock_guard lock(mutex_);
  return user_agent_;
}

int StandInServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // A variable that was unset leaves old_ empty, and the destructor then removes it rather than
  // restoring a value.
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

int closed_port() {
  StandInServer gone;
  return gone.port();
}

}  // namespace tavvik::test

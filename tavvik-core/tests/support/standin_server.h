#pragma once
// A plain-http server on 127.0.0.1 with canned answers per path, standing in
// for the outside services the core asks (update manifest, rate feeds).

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

namespace tavvik::test {

class StandInServer {
 public:
  enum class Pace {
    Now,      // the whole answer at once
    Hang,     // nothing until the stand-in stops (30 s at most)
    Trickle,  // the body one byte every 300 ms
  };
  struct Answer {
    int status = 200;
    std::string body;
    bool chunked = false;  // no Content-Length
    Pace pace = Pace::Now;
  };

  StandInServer();
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;

  // Unknown paths answer 404 with an empty body.
  void answer(const std::string& path, Answer a);
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }
  int port() const { return port_; }
  std::string user_agent();
  // Requests seen for `path`.
  int hits(const std::string& path);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::atomic<bool> stopping_{false};
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::string user_agent_;
};

// Sets an environment variable for its lifetime and puts back the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A port on 127.0.0.1 that nothing listens on (a stand-in that has stopped).
int closed_port();

}  // namespace tavvik::test

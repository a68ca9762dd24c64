// tavvik-server: the headless entry of the API server.
//   tavvik-server --data-dir DIR [--host 127.0.0.1] [--port 0]
//                 [--token TEXT | --no-token] [--web-dist DIR]
// Prints one JSON line (base_url, session_token, data_dir) once it listens.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tavvik/log.h"
#include "tavvik/server_task.h"

namespace {

void usage() {
  std::cerr << "usage: tavvik-server --data-dir DIR [--host 127.0.0.1] [--port 0] "
               "[--token TEXT | --no-token] [--web-dist DIR]\n";
}

}  // namespace

int main(int argc, char** argv) {
  tavvik::log::init_from_env(true);
  tavvik::raise_descriptor_limit();
  tavvik::ServerTaskOptions opts;
  opts.host = "127.0.0.1";
  bool no_token = false;
  std::optional<std::string> token;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--data-dir" && (v = value()))
      opts.data_dir = *v;
    else if (arg == "--host" && (v = value()))
      opts.host = *v;
    else if (arg == "--port" && (v = value()))
      opts.port = std::atoi(v->c_str());
    else if (arg == "--token" && (v = value()))
      token = *v;
    else if (arg == "--no-token")
      no_token = true;
    else if (arg == "--web-dist" && (v = value()))
      opts.web_dist_dir = *v;
    else {
      usage();
      return 2;
    }
  }
  if (opts.data_dir.empty() || (no_token && token)) {
    usage();
    return 2;
  }
  if (!no_token) opts.session_token = token ? *token : tavvik::new_session_token();
  // No notification service here: due reminders go to the log.
  opts.show_due_reminder = [](const std::string& title, const std::string& body) {
    tavvik::log::info("Due reminder (not shown by tavvik-server): " + title + " | " + body);
    return true;
  };

  // Block the stop signals before any thread starts; a waiter thread takes them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto task = tavvik::ServerTask::start(opts);
  if (!task) {
    tavvik::log::error("server start failed: " + task.error().debug_text());
    // The reason on a line of its own, whatever the log level: a folder
    // another server holds, a folder that cannot be made, a journal that
    // cannot be opened.
    std::cerr << "tavvik-server: " << task.error().message() << std::endl;
    return 1;
  }
  nlohmann::ordered_json line;
  line["base_url"] = (*task)->base_url();
  line["session_token"] = opts.session_token ? *opts.session_token : std::string();
  line["data_dir"] = opts.data_dir.string();
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;

  int sig = 0;
  sigwait(&set, &sig);
  tavvik::log::info("stopping");
  (*task)->stop();
  return 0;
}

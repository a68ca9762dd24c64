#pragma once
// tavvik-server started as a process of its own, as a second program on the
// same machine would start it.

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace tavvik::test {

class ServerProcess {
 public:
  // Starts the tavvik-server at `program` on `data_dir` (no token), and
  // waits until it either listens (it has printed its line) or has ended.
  ServerProcess(const std::string& program, const std::filesystem::path& data_dir);
  // A server still running is stopped (SIGTERM) and waited for.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool listening() const { return listening_; }
  // Waits for the process to end: its exit status, or -1 when a signal ended it.
  int exit_status();
  // Ends it at once, as a crash would, and waits for it.
  void kill9();
  // What it wrote on its standard error so far.
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
  bool waited_ = false;
  int status_ = -1;
  std::filesystem::path errors_file_;
};

}  // namespace tavvik::test

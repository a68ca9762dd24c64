/*
 * Starts the server binary with posix_spawn, with its stdout on a pipe and its stderr in a file
 * beside the data directory. It then blocks on the pipe until a first line ends or the output
 * stops. The waited_ flag and status_ make the wait happen once: exit_status, kill9 and the
 * destructor all go through it, and later calls return the saved status.
 */
#include "support/server_process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavvik::test {

ServerProcess::ServerProcess(const std::string& program, const std::filesystem::path& data_dir) {
  // The process id and this object's address keep error file names apart between test processes
  // and between servers in one process.
  errors_file_ =
      data_dir.parent_path() / ("server-process-" + std::to_string(::getpid()) + "-" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".err");
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string& bin = program;
  const std::string dir = data_dir.string();
  std::vector<char*> argv{const_cast<char*>(bin.c_str()), const_cast<char*>("--data-dir"),
                          const_cast<char*>(dir.c_str()), const_cast<char*>("--no-token"), nullptr};
  if (::posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Its first line once it listens; the end of its output when it stops first.
  std::string line;
  char c = 0;
  // The parent closed its write end above, so read returns 0 once the child ends without a newline
  // instead of blocking for ever.
  for (ssize_t n; pid_ > 0 && (n = ::read(out[0], &c, 1)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (c == '\n') {
      // Only a first line naming base_url counts as listening; any other first line leaves
      // listening_ false.
      listening_ = line.find("base_url") != std::string::npos;
      break;
    }
    line += c;
  }
  ::close(out[0]);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGTERM);
    (void)exit_status();
  }
  std::error_code ec;
  std::filesystem::remove(errors_file_, ec);
}

int ServerProcess::exit_status() {
  if (pid_ <= 0 || waited_) return status_;
  int status = 0;
  // An interrupted wait is retried; any other failure returns the saved status without marking the
  // process waited.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return status_;
  }
  waited_ = true;
  // A process ended by a signal, as after kill9 or SIGTERM, gives -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

void ServerProcess::kill9() {
  if (pid_ <= 0 || waited_) return;
  ::kill(pid_, SIGKILL);
  (void)exit_status();
}

std::string ServerProcess::errors() const {
  std::ifstream in(errors_file_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tavvik::test

/*
 * Turns SIGTERM, SIGINT and SIGHUP into a QCoreApplication::exit from the main thread. The handler
 * writes the signal number as one byte into a non-blocking pipe. A QSocketNotifier on the read end
 * then drains the pipe inside the event loop and ends it.
 */
#include "termination.h"

#include <cerrno>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

#include "tavvik/log.h"

namespace tavvik::desktop {
namespace {

int signal_pipe[2] = {-1, -1};

// Only what a signal handler may do: the loop reads the pipe.
void on_signal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  // Because the pipe is non-blocking, a full pipe drops the byte instead of stalling inside the
  // handler.
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
  // errno is restored because write may change it under the code the signal interrupted.
  errno = saved;
}

}  // namespace

void end_loop_on_termination_signals() {
  // A second call finds the pipe already open and does nothing.
  if (signal_pipe[0] >= 0) return;
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log::warn("No pipe for the end signals: the process ends at once on one");
    return;
  }
  auto* notifier =
      new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char byte = 0;
    // Drains every pending byte; the last one read is the signal that gets logged.
    while (::read(signal_pipe[0], &byte, 1) > 0) {
    }
    log::info("Ending on signal " + std::to_string(static_cast<int>(byte)));
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace tavvik::desktop

#pragma once
// Work a reply need not wait for (folding a large commit into the database
// file, freeing the disk space of replaced files), run in order on one
// thread of its own.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavvik::util {

class BackgroundQueue {
 public:
  BackgroundQueue();
  // Runs what is still queued, then ends the thread.
  ~BackgroundQueue();
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  // Queues `job`; it must not throw.
  void post(std::function<void()> job);
  // Queues `job` once `delay` has passed (work to try again later); one
  // still waiting for its time when the queue goes is dropped.
  void post_after(std::chrono::milliseconds delay, std::function<void()> job);
  // Returns once everything posted before the call has run (not what waits
  // for its time).
  void drain();

 private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::function<void()> job;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::deque<Timed> timed_;  // earliest first
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavvik::util

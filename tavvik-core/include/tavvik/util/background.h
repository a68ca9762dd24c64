#pragma once
// Work a reply need not wait for (folding a large commit into the database
// file, freeing the disk space of replaced files), run in order on one
// thread of its own.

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
  // Returns once everything posted before the call has run.
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavvik::util

#include "tavvik/util/background.h"

#include <algorithm>

namespace tavvik::util {

BackgroundQueue::BackgroundQueue() : thread_([this] { run(); }) {}

BackgroundQueue::~BackgroundQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void BackgroundQueue::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    const auto due = std::chrono::steady_clock::now() + delay;
    const auto at =
        std::find_if(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.due > due; });
    timed_.insert(at, Timed{due, std::move(job)});
  }
  changed_.notify_all();
}

void BackgroundQueue::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty() && !running_job_; });
}

void BackgroundQueue::run() {
  std::unique_lock lock(mutex_);
  const auto due = [&] {
    return !timed_.empty() && timed_.front().due <= std::chrono::steady_clock::now();
  };
  for (;;) {
    for (; due() && !stopping_; timed_.pop_front()) jobs_.push_back(std::move(timed_.front().job));
    if (jobs_.empty()) {
      if (stopping_) return;  // nothing left to run; what waits for its time is dropped
      // Until a job is posted, the queue goes or the earliest time comes
      // (one posted meanwhile may come sooner: each wake looks again).
      if (timed_.empty()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, timed_.front().due);
      }
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    lock.unlock();
    job();
    lock.lock();
    running_job_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavvik::util

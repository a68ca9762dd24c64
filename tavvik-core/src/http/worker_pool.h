#pragma once
// The threads that serve requests once the event thread has read their
// heads. A job may block for as long as its client takes to send a body, so
// every job gets a worker of its own, up to the cap; past the cap jobs wait
// in line, in the order they came, for the next worker that frees. Once
// nothing has been served for a while, idle workers beyond those kept end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <cstddef>

namespace tavvik::http {

class WorkerPool {
 public:
  using Job = std::move_only_function<void()>;
  using Clock = std::chrono::steady_clock;

  // At most `max_workers` threads; `kept_idle` of them stay once it is quiet.
  WorkerPool(int max_workers, int kept_idle);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job);
  // Whether a job is queued that no worker has taken yet.
  bool has_queued() const { return queued_.load(std::memory_order_relaxed) > 0; }

  // What a quiet spell calls for; the owner asks every so often.
  struct Quiet {
    // Nothing has been served for a while: the idle workers beyond those
    // kept were told to end.
    bool began = false;
    // Since then they have had time to leave, and still nothing is served.
    bool settled = false;
  };
  Quiet check_quiet(Clock::time_point now);

  // Queued jobs and any submitted later are dropped unrun; running ones go on.
  void close();
  // close(), then waits for every worker (one calling it from a job is left
  // to end by itself).
  void stop();
  // Worker threads alive, busy or waiting.
  int worker_count() const;

 private:
  void start_worker();
  void work();

  const std::size_t max_workers_;
  const int kept_idle_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::atomic<std::size_t> queued_{0};  // jobs_.size(), read without the lock
  std::vector<std::thread> workers_;
  // Workers waiting for a job, notified or not, and workers started and not
  // yet at their first job. Each queued job has one of them coming for it.
  std::size_t idle_ = 0;
  int busy_ = 0;
  int shed_ = 0;                    // idle workers still to end
  std::vector<std::thread> ended_;  // shed, to join
  bool served_since_quiet_ = false;
  Clock::time_point quiet_from_;
  std::optional<Clock::time_point> settle_at_;
  bool closed_ = false;
  bool stopping_ = false;
};

}  // namespace tavvik::http

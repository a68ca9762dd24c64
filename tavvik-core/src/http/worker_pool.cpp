#include "http/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "tavvik/log.h"

namespace tavvik::http {
namespace {

// Short enough that memory is back by the time anyone looks after a busy
// spell; a screen's burst of requests comes well within it.
constexpr auto kQuietAfter = std::chrono::milliseconds(500);
// Workers told to end have this long to leave before the spell settles.
constexpr auto kShedGrace = std::chrono::milliseconds(100);

}  // namespace

WorkerPool::WorkerPool(int max_workers, int kept_idle)
    : max_workers_(static_cast<std::size_t>(std::max(1, max_workers))),
      kept_idle_(std::max(0, kept_idle)) {}

WorkerPool::~WorkerPool() { stop(); }

// The rule that gives a burst its workers. Each queued job claims one idle
// worker, and a notified worker stays counted as idle until it wakes and
// takes a job, so a job that finds as many jobs queued ahead of it as there
// are idle workers has none left to claim and starts a worker of its own.
// Counting claims rather than asking whether any worker is idle matters when
// several jobs come before the notified workers wake (the event thread hands
// off a whole round of heads at once): each still gets a worker. Past the
// cap, jobs wait in the queue in the order they came and go to workers as
// they free; a worker that finishes takes the next job before waiting.
void WorkerPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // the job ends here, unrun
  }
  jobs_.push_back(std::move(job));
  queued_.store(jobs_.size(), std::memory_order_relaxed);
  shed_ = 0;
  if (jobs_.size() > idle_ && workers_.size() < max_workers_) {
    start_worker();
  } else {
    cv_.notify_one();
  }
}

void WorkerPool::start_worker() {
  // Idle from its start: it takes a queued job before it ever waits.
  ++idle_;
  try {
    workers_.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    // Out of threads: the job waits for a worker that frees.
    --idle_;
    log::error(std::string("could not start a worker thread: ") + e.what());
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    cv_.wait(lock, [&] { return stopping_ || !jobs_.empty() || shed_ > 0; });
    --idle_;
    if (jobs_.empty()) {
      if (stopping_) return;
      --shed_;
      const auto me = std::this_thread::get_id();
      auto self =
          std::ranges::find_if(workers_, [&](const std::thread& t) { return t.get_id() == me; });
      if (self != workers_.end()) {
        ended_.push_back(std::move(*self));
        workers_.erase(self);
      }
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    queued_.store(jobs_.size(), std::memory_order_relaxed);
    ++busy_;
    lock.unlock();
    job();
    job = nullptr;
    const auto done = Clock::now();
    lock.lock();
    --busy_;
    served_since_quiet_ = true;
    quiet_from_ = done + kQuietAfter;
    ++idle_;
  }
}

WorkerPool::Quiet WorkerPool::check_quiet(Clock::time_point now) {
  Quiet quiet;
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    const bool serving = busy_ > 0 || !jobs_.empty();
    if (served_since_quiet_ && !serving && now >= quiet_from_) {
      served_since_quiet_ = false;
      quiet.began = true;
      shed_ = std::max(0, static_cast<int>(idle_) - kept_idle_);
      if (shed_ > 0) cv_.notify_all();
      settle_at_ = now + kShedGrace;
    } else if (settle_at_ && now >= *settle_at_) {
      settle_at_.reset();
      done.swap(ended_);
      quiet.settled = !serving;
    }
  }
  for (auto& t : done) t.join();
  return quiet;
}

void WorkerPool::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
    queued_.store(0, std::memory_order_relaxed);
  }
}

void WorkerPool::stop() {
  close();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(workers_);
    for (auto& t : ended_) threads.push_back(std::move(t));
    ended_.clear();
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

int WorkerPool::worker_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(workers_.size());
}

}  // namespace tavvik::http

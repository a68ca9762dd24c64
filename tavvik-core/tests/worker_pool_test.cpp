// The workers behind the server: how many a burst of jobs that block gets,
// what waits past the cap, and what a closed pool does with queued jobs.

#include "http/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavvik::http {
namespace {

using namespace std::chrono_literals;

// Jobs that report their start and then block until released one by one.
// Waits are bounded only so a fault fails the test instead of hanging it.
class Gate {
 public:
  WorkerPool::Job job(int id) {
    return [this, id] {
      std::unique_lock lock(mutex_);
      started_.push_back(id);
      cv_.notify_all();
      cv_.wait(lock, [&] { return all_released_ || released_.contains(id); });
      ++finished_;
      cv_.notify_all();
    };
  }
  // The ids started so far, once at least `n` have.
  std::vector<int> wait_started(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return started_.size() >= n; });
    return started_;
  }
  // Once `n` jobs have returned.
  bool wait_finished(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return finished_ >= n; });
  }
  void release(int id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
    cv_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    all_released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> started_;
  std::set<int> released_;
  bool all_released_ = false;
  int finished_ = 0;
};

// Declared after the pool, and the pool after the gates: every job is
// released before the pool joins its workers, and they are joined before
// the gates go.
struct ReleaseAtEnd {
  std::vector<Gate*> gates;
  ~ReleaseAtEnd() {
    for (Gate* g : gates) g->release_all();
  }
};

// A burst of jobs that block, submitted back to back, gets a worker each,
// from a cold pool and from one whose earlier workers wait idle (those count
// once, whether or not they have woken for their job yet).
TEST(WorkerPool, BurstOfBlockingJobsGetsAWorkerEach) {
  for (const int warm : {0, 4, 12}) {
    SCOPED_TRACE("idle workers before the burst: " + std::to_string(warm));
    Gate gate;
    Gate burst;
    WorkerPool pool(64, 64);
    ReleaseAtEnd guard{{&gate, &burst}};
    for (int i = 0; i < warm; ++i) pool.submit(gate.job(100 + i));
    ASSERT_EQ(gate.wait_started(warm).size(), static_cast<std::size_t>(warm));
    gate.release_all();  // the warm jobs end; their workers go idle
    ASSERT_TRUE(gate.wait_finished(warm));
    constexpr int kBurst = 20;
    for (int i = 0; i < kBurst; ++i) pool.submit(burst.job(i));
    EXPECT_EQ(burst.wait_started(kBurst).size(), static_cast<std::size_t>(kBurst));
    // From cold, exactly one worker each. A warm worker still on its way back
    // from its job when the burst comes is not counted on, so one may be added.
    if (warm == 0) {
      EXPECT_EQ(pool.worker_count(), kBurst);
    }
  }
}

// Past the cap no worker is added: the jobs beyond it wait in the order they
// came and each starts when a worker frees.
TEST(WorkerPool, JobsPastTheCapWaitInOrderForAFreedWorker) {
  Gate gate;
  WorkerPool pool(3, 3);
  ReleaseAtEnd guard{{&gate}};
  for (int i = 0; i < 6; ++i) pool.submit(gate.job(i));
  auto started = gate.wait_started(3);
  std::ranges::sort(started);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pool.worker_count(), 3);
  EXPECT_TRUE(pool.has_queued());
  for (int freed = 0; freed < 3; ++freed) {
    gate.release(freed);
    started = gate.wait_started(4 + freed);
    ASSERT_EQ(started.size(), 4u + freed);
    EXPECT_EQ(started.back(), 3 + freed);  // the oldest waiting job
  }
  EXPECT_FALSE(pool.has_queued());
  EXPECT_EQ(pool.worker_count(), 3);
}

// Closing drops what waits (and what comes later) unrun; running jobs finish.
TEST(WorkerPool, CloseDropsQueuedJobsAndStopJoinsTheWorkers) {
  auto runs = std::make_shared<int>(0);
  auto counted = [runs] { ++*runs; };
  Gate gate;
  WorkerPool pool(1, 1);
  {
    ReleaseAtEnd guard{{&gate}};
    pool.submit(gate.job(0));
    ASSERT_EQ(gate.wait_started(1).size(), 1u);
    pool.submit(counted);
    EXPECT_EQ(runs.use_count(), 3);  // the test, its lambda, the queued job
    pool.close();
    EXPECT_EQ(runs.use_count(), 2);  // the queued job is gone
    pool.submit(counted);
    EXPECT_EQ(runs.use_count(), 2);
  }
  pool.stop();
  EXPECT_EQ(pool.worker_count(), 0);
  EXPECT_EQ(*runs, 0);
}

}  // namespace
}  // namespace tavvik::http

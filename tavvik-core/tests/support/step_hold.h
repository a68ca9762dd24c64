#pragma once
// Holds the code under test at one of its named steps until released, and
// notes the steps it reached; a test hook of that code calls reach().

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tavvik::test {

class StepHold {
 public:
  // `bound`: how long a held step waits for its release, and wait_for for
  // its step, before they give up; only so that a fault cannot hang a test.
  StepHold(std::string hold, std::chrono::seconds bound);
  ~StepHold() { release(); }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;

  // Notes `step`; at the held step, waits until released. Once released,
  // every later arrival passes.
  void reach(std::string_view step);
  // False when the code did not get there.
  bool wait_for(const std::string& step);
  void release();

 private:
  std::string hold_;
  std::chrono::seconds bound_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string, std::less<>> reached_;
  bool released_ = false;
};

}  // namespace tavvik::test

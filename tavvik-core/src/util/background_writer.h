#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavvik::util {

// A file written on a thread of its own, from a few buffers of fixed size:
// whoever hands the bytes in goes on while the disk takes the last buffers.
class BackgroundWriter {
 public:
  // Takes `out` over; it is closed by finish().
  explicit BackgroundWriter(std::FILE* out);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Copies the bytes in; false once a write has failed.
  bool write(const char* data, std::size_t size);
  // Writes what is left and closes the file; the first failure's text.
  std::optional<std::string> finish();
  // The first failure's errno (0 when none); read once finish() returned.
  int error_number() const { return error_number_; }

 private:
  void run();
  void hand_over();  // queues the current buffer (the mutex held)

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<char>> free_;
  std::deque<std::vector<char>> full_;
  std::vector<char> current_;
  bool closing_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
  int error_number_ = 0;
  std::thread thread_;
};

}  // namespace tavvik::util

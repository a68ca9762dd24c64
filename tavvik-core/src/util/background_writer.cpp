/*
 * Streams bytes to a FILE from a second thread through a pool of four 1 MiB buffers. write() fills
 * current_ and, each time it is full, swaps it for a free buffer under the mutex. run() takes the
 * full buffers in order, writes each with the lock released and returns it to free_. One condition
 * variable wakes both sides on every change. After the first failure, run() drops buffers instead
 * of writing them; finish() queues the partial buffer, stops and joins the thread, then closes the
 * file.
 */
#include "util/background_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavvik::util {

namespace {
// Four buffers of 1 MiB: memory stays flat whatever the size of the file.
constexpr std::size_t kWriterBuffer = std::size_t{1} << 20;
constexpr std::size_t kWriterBuffers = 4;
}  // namespace

BackgroundWriter::BackgroundWriter(std::FILE* out) : out_(out) {
  std::setvbuf(out_, nullptr, _IONBF, 0);  // the buffers here are large enough
  // Starts at 1 because current_ is the fourth buffer.
  for (std::size_t i = 1; i < kWriterBuffers; ++i) free_.emplace_back().reserve(kWriterBuffer);
  current_.reserve(kWriterBuffer);
  thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() { finish(); }

bool BackgroundWriter::write(const char* data, std::size_t size) {
  while (size > 0) {
    // Example: 2.5 MiB written into an empty buffer hands over two full buffers and leaves 0.5 MiB
    // in current_.
    const std::size_t n = std::min(size, kWriterBuffer - current_.size());
    current_.insert(current_.end(), data, data + n);
    data += n;
    size -= n;
    if (current_.size() == kWriterBuffer) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !free_.empty() || error_; });
      if (error_) return false;
      hand_over();
    }
  }
  return true;
}

void BackgroundWriter::hand_over() {
  full_.push_back(std::move(current_));
  if (free_.empty()) {
    current_ = {};
  } else {
    current_ = std::move(free_.back());
    free_.pop_back();
  }
  current_.clear();
  changed_.notify_all();
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    // An empty queue here means closing_ is set and every full buffer has been written, so the
    // thread ends.
    if (full_.empty()) return;
    std::vector<char> buffer = std::move(full_.front());
    full_.pop_front();
    const bool failed = error_.has_value();  // nothing more is written then
    lock.unlock();
    const bool ok = failed || std::fwrite(buffer.data(), 1, buffer.size(), out_) == buffer.size();
    // errno is read before the lock is taken again, so the failure text belongs to this fwrite.
    const int err = errno;
    lock.lock();
    if (!ok) {
      error_ = std::strerror(err);
      error_number_ = err;
    }
    free_.push_back(std::move(buffer));
    changed_.notify_all();
  }
}

std::optional<std::string> BackgroundWriter::finish() {
  if (finished_) return error_;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    if (!current_.empty()) hand_over();
    closing_ = true;
    changed_.notify_all();
  }
  thread_.join();
  if (std::fclose(out_) != 0 && !error_) {
    error_number_ = errno;
    error_ = std::strerror(error_number_);
  }
  return error_;
}

}  // namespace tavvik::util

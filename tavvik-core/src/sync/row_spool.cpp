/*
 * RowSpool writes rows into a nameless temporary file through one 64 KiB buffer, then reads them
 * back through the same buffer. The calls go put for each row, then rewind, then next until it
 * returns false; before rewind the buffer holds bytes waiting to be written, after it the bytes
 * read. A failed write or a refused budget is latched in a flag rather than returned byte by byte,
 * so it surfaces when put or rewind calls written(). A damaged or cut-short record clears intact_,
 * which ends decoding and makes next fail.
 */
#include "sync/row_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <bit>
#include <fcntl.h>
#include <unistd.h>

#include "tavvik/db/helpers.h"

#include "sync/delta.h"

namespace tavvik::sync {
namespace {

namespace fs = std::filesystem;

// Under malloc's mmap threshold, as the export's pieces.
constexpr std::size_t kBuffer = std::size_t{64} << 10;

// The errno's strerror text as an internal error.
AppError system_failure(int err) { return AppError::internal(std::strerror(err)); }

}  // namespace

Result<std::unique_ptr<RowSpool>> RowSpool::create(const fs::path& folder,
                                                   util::SpaceBudget* budget) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  const fs::path path =
      folder / (std::string(kExchangeStagingPrefix) + db::new_ulid() + ".rows.tmp");
  // O_EXCL together with a fresh ULID in the name means the open never reuses a file; 0600 keeps
  // it readable only by its owner.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_failure(errno));
  ::unlink(path.c_str());
  return std::unique_ptr<RowSpool>(new RowSpool(fd, budget));
}

RowSpool::RowSpool(int fd, util::SpaceBudget* budget) : fd_(fd), budget_(budget), buf_(kBuffer) {}

RowSpool::~RowSpool() { ::close(fd_); }

// Record layout, e.g. table 1, three columns, position 5, no unknown key, only column 2 present
// and Null: 01 03 05 00 01 02 00 (flag byte, present count, index, type byte).
Result<void> RowSpool::put(std::uint8_t table, const RowValues& row) {
  put_bytes(&table, 1);
  put_number(row.cells.size());
  put_number(row.position);
  const std::uint8_t has_unknown = row.unknown_key ? 1 : 0;
  put_bytes(&has_unknown, 1);
  if (row.unknown_key) put_text(*row.unknown_key);
  put_number(static_cast<std::uint64_t>(std::count(row.present.begin(), row.present.end(), 1)));
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    if (!row.present[i]) continue;
    const Cell& c = row.cells[i];
    put_number(i);
    const auto type = static_cast<std::uint8_t>(c.type);
    put_bytes(&type, 1);
    switch (c.type) {
      case Cell::Type::Null:
        break;
      case Cell::Type::Bool:
      case Cell::Type::Integer:
        // Bool shares Integer's field and its eight fixed bytes; Float keeps its exact bits
        // through bit_cast, so -0 and NaN come back unchanged.
        put_fixed(static_cast<std::uint64_t>(c.integer));
        break;
      case Cell::Type::Unsigned:
        put_fixed(c.unsigned_value);
        break;
      case Cell::Type::Float:
        put_fixed(std::bit_cast<std::uint64_t>(c.real));
        break;
      case Cell::Type::Text:
      case Cell::Type::List:
      case Cell::Type::Sequence:
      case Cell::Type::Map:
        put_text(c.text);
        break;
    }
  }
  // Reports a failure latched anywhere in this row or in an earlier one.
  return written();
}

Result<void> RowSpool::rewind() {
  // Pushes out the buffered bytes and reports any latched failure before seeking; zeroing pos_ and
  // len_ makes the first next refill from offset 0.
  flush();
  TRY_VOID(written());
  if (::lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(system_failure(errno));
  pos_ = len_ = 0;
  return {};
}

Result<bool> RowSpool::next(std::uint8_t& table, RowValues& row) {
  // Running out of data between records is the clean end; a read error at that point is reported
  // instead.
  if (pos_ == len_ && !fill()) {
    if (read_errno_ != 0) return std::unexpected(system_failure(read_errno_));
    return false;
  }
  get_bytes(&table, 1);
  // reset clears present and unknown_key but leaves old values in cells, so only present tells
  // which cells this row carries.
  row.reset(static_cast<std::size_t>(get_number()));
  row.position = static_cast<std::size_t>(get_number());
  std::uint8_t has_unknown = 0;
  get_bytes(&has_unknown, 1);
  if (has_unknown != 0) get_text(row.unknown_key.emplace());
  for (std::uint64_t n = get_number(); n > 0 && intact_; --n) {
    const std::uint64_t i = get_number();
    // An index past the column count marks the data unreadable and ends the loop.
    if (i >= row.cells.size()) {
      intact_ = false;
      break;
    }
    Cell& c = row.cells[i];
    row.present[i] = 1;
    std::uint8_t type = 0;
    get_bytes(&type, 1);
    c.type = static_cast<Cell::Type>(type);
    switch (c.type) {
      case Cell::Type::Null:
        break;
      case Cell::Type::Bool:
      case Cell::Type::Integer:
        c.integer = static_cast<std::int64_t>(get_fixed());
        break;
      case Cell::Type::Unsigned:
        c.unsigned_value = get_fixed();
        break;
      case Cell::Type::Float:
        c.real = std::bit_cast<double>(get_fixed());
        break;
      case Cell::Type::Text:
      case Cell::Type::List:
      case Cell::Type::Sequence:
      case Cell::Type::Map:
        get_text(c.text);
        break;
      // A type byte outside the enum also marks the data unreadable.
      default:
        intact_ = false;
    }
  }
  // A failed read also clears intact_, so the errno is checked first to give the real cause.
  if (read_errno_ != 0) return std::unexpected(system_failure(read_errno_));
  if (!intact_) return std::unexpected(AppError::internal(kUnreadable));
  return true;
}

Result<void> RowSpool::written() const {
  // no_room_ is only set when a budget refused, so budget_ is not null here.
  if (no_room_) return std::unexpected(no_room(budget_->short_by()));
  if (write_errno_ != 0) return std::unexpected(system_failure(write_errno_));
  return {};
}

void RowSpool::write_out(const char* data, std::size_t len) {
  // After the first failure every later write is dropped.
  if (len == 0 || no_room_ || write_errno_ != 0) return;
  // The whole chunk is taken from the budget before anything is written; if it is refused, none of
  // the chunk reaches the file.
  if (budget_ != nullptr && !budget_->take(len)) {
    no_room_ = true;
    return;
  }
  while (len > 0 && write_errno_ == 0) {
    const ssize_t n = ::write(fd_, data, len);
    if (n < 0) {
      // EINTR retries the same write; any other error is latched and ends the loop.
      if (errno != EINTR) write_errno_ = errno;
      continue;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
}

void RowSpool::flush() {
  write_out(buf_.data(), len_);
  len_ = 0;
}

void RowSpool::put_bytes(const void* data, std::size_t len) {
  // With 60 KiB buffered, an 8 KiB text first flushes the 60 and is then copied into the empty
  // buffer; data larger than the whole buffer goes straight to the file.
  if (len_ + len > buf_.size()) {
    flush();
    if (len > buf_.size()) return write_out(static_cast<const char*>(data), len);
  }
  std::memcpy(buf_.data() + len_, data, len);
  len_ += len;
}

void RowSpool::put_number(std::uint64_t v) {
  unsigned char out[10];
  std::size_t n = 0;
  // Seven bits per byte, low bits first, with the high bit meaning more follows: 300 becomes AC
  // 02; ten bytes cover any 64-bit value.
  for (; v >= 0x80; v >>= 7) out[n++] = static_cast<unsigned char>(v | 0x80);
  out[n++] = static_cast<unsigned char>(v);
  put_bytes(out, n);
}

// Eight bytes in host byte order, read back by get_fixed in the same process.
void RowSpool::put_fixed(std::uint64_t v) { put_bytes(&v, sizeof v); }

void RowSpool::put_text(const std::string& text) {
  put_number(text.size());
  put_bytes(text.data(), text.size());
}

// False at the end of the file or on a failed read.
bool RowSpool::fill() {
  // On end or error len_ stays 0, so the next get_bytes or next call sees the end again.
  pos_ = 0;
  len_ = 0;
  while (true) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_errno_ = errno;
    if (n <= 0) return false;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
}

void RowSpool::get_bytes(void* out, std::size_t len) {
  auto* to = static_cast<char*>(out);
  // Running out in the middle of a value marks the data unreadable and leaves the rest of `out` as
  // it was.
  while (len > 0 && intact_) {
    if (pos_ == len_ && !fill()) {
      intact_ = false;
      return;
    }
    const std::size_t n = std::min(len, len_ - pos_);
    std::memcpy(to, buf_.data() + pos_, n);
    pos_ += n;
    to += n;
    len -= n;
  }
}

std::uint64_t RowSpool::get_number() {
  std::uint64_t v = 0;
  // Ten bytes that all set the continuation bit mark the data unreadable, and 0 is returned.
  for (int shift = 0; shift < 64 && intact_; shift += 7) {
    unsigned char b = 0;
    get_bytes(&b, 1);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
  intact_ = false;
  return 0;
}

std::uint64_t RowSpool::get_fixed() {
  std::uint64_t v = 0;
  get_bytes(&v, sizeof v);
  return v;
}

void RowSpool::get_text(std::string& out) {
  const std::uint64_t n = get_number();
  // A length read from damaged data is never used to resize.
  if (!intact_) return;
  out.resize(static_cast<std::size_t>(n));
  get_bytes(out.data(), out.size());
}

}  // namespace tavvik::sync

#pragma once
// A peer's rows as the exchange's reader takes them apart, and the file that
// keeps the checked ones between the read and the write lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>

#include "tavvik/error.h"

#include "util/files.h"

namespace tavvik::sync {

inline constexpr const char* kUnreadable = "無法讀取同步資料";
// Why an exchange or a peer's file is refused when it does not fit on the
// disk: "同步失敗: " and how much room is missing.
inline AppError no_room(std::uint64_t missing) {
  return AppError::validation("同步失敗: " + util::no_room_text(missing));
}

// One value of a row as the reader met it.
struct Cell {
  enum class Type : std::uint8_t {
    Null,
    Bool,
    Integer,   // negative
    Unsigned,  // zero or more
    Float,
    Text,
    List,      // an array of texts, kept as its compact JSON text
    Sequence,  // any other array
    Map,
  };
  Type type = Type::Null;
  std::int64_t integer = 0;
  std::uint64_t unsigned_value = 0;
  double real = 0;
  std::string text;  // Text and List; for Float, the number as written
};

// One row object as read: a cell per column of its table.
struct RowValues {
  std::vector<Cell> cells;
  std::vector<char> present;
  // The first key that is no column, cut to its first bytes for a message;
  // the empty key is one too.
  std::optional<std::string> unknown_key;
  std::size_t position = 0;

  void reset(std::size_t columns) {
    cells.resize(columns);
    present.assign(columns, 0);
    unknown_key.reset();
  }
};

// The checked rows of one payload, kept in a file of their own between the
// read and the write lock: the whole payload is read and checked before the
// lock is taken, so that the lock covers only the writes, and it is never
// held in memory. A row is its table's number, its column count, its
// position, its first unknown key and each value it carries with its type.
class RowSpool {
 public:
  // A new file in `folder`, removed from it at once: it lives as long as
  // the spool. (What a crash in between leaves the next start removes.)
  // Every byte written is first taken from `budget`, when there is one; a
  // write it cannot hold fails with no_room.
  static Result<std::unique_ptr<RowSpool>> create(const std::filesystem::path& folder,
                                                  util::SpaceBudget* budget = nullptr);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Adds a row of the synchronised table numbered `table`.
  Result<void> put(std::uint8_t table, const RowValues& row);
  // Ready to read the rows back from the first.
  Result<void> rewind();
  // The next row into `row`, its table's number into `table`; false after
  // the last.
  Result<bool> next(std::uint8_t& table, RowValues& row);
  // Bytes in the file so far.
  std::uint64_t size() const { return written_; }

 private:
  RowSpool(int fd, util::SpaceBudget* budget);

  Result<void> written() const;
  void write_out(const char* data, std::size_t len);
  void flush();
  void put_bytes(const void* data, std::size_t len);
  void put_number(std::uint64_t v);
  void put_fixed(std::uint64_t v);
  void put_text(const std::string& text);

  bool fill();
  void get_bytes(void* out, std::size_t len);
  std::uint64_t get_number();
  std::uint64_t get_fixed();
  void get_text(std::string& out);

  int fd_;
  util::SpaceBudget* budget_;
  std::vector<char> buf_;  // what is to be written, or what was read
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t written_ = 0;
  int write_errno_ = 0;
  bool no_room_ = false;
  int read_errno_ = 0;
  bool intact_ = true;
};

}  // namespace tavvik::sync

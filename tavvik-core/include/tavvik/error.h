#pragma once
// The one failure value of every handler and service, and its HTTP answer.

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace tavvik {

// A failure reported by SQLite, kept apart from what the client is told.
struct DbError {
  int code = 0;
  int extended_code = 0;
  std::string message;
  int system_errno = 0;  // the file system's, when SQLite saw one
  std::string debug_text() const;
  // SQLITE_FULL, or a write the file system refused for room.
  bool disk_full() const;
};

class AppError {
 public:
  enum class Kind { NotFound, Validation, Unauthorized, Forbidden, Database, Internal };

  static AppError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
  static AppError validation(std::string message) { return {Kind::Validation, std::move(message)}; }
  static AppError unauthorized(std::string message) {
    return {Kind::Unauthorized, std::move(message)};
  }
  static AppError forbidden(std::string message) { return {Kind::Forbidden, std::move(message)}; }
  static AppError internal(std::string message) { return {Kind::Internal, std::move(message)}; }
  static AppError database(DbError error);
  // The message of a database failure that met a full disk, answered 507
  // so that the household is told to make room, not that the journal broke.
  static constexpr const char* kDiskFullMessage =
      "資料庫操作發生錯誤: 磁碟可用空間不足，無法寫入，請騰出至少 8 MiB 後再試";

  // Any database failure converts implicitly, so `TRY` can pass it up.
  AppError(DbError error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::optional<DbError>& db_error() const { return db_; }

  // "NotFound(\"...\")", "Database(...)": what a caller writes to the log.
  std::string debug_text() const;

  int http_status() const;
  const char* code() const;
  // The compact envelope {"error":{"code","message","details":null}}.
  std::string envelope_json() const;
  // Writes the error-level line for Database and Internal; nothing otherwise.
  void log_if_needed() const;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::optional<DbError> db_;
};

template <typename T>
using Result = std::expected<T, AppError>;

}  // namespace tavvik

// Unwraps an expected value or returns its error from the enclosing function.
#define TRY(...)                                                                            \
  __extension__({                                                                           \
    auto&& tavvik_try_result_ = (__VA_ARGS__);                                              \
    if (!tavvik_try_result_) return std::unexpected(std::move(tavvik_try_result_).error()); \
    std::move(*tavvik_try_result_);                                                         \
  })

// Same for expected<void, E>.
#define TRY_VOID(...)                                                                       \
  do {                                                                                      \
    auto&& tavvik_try_result_ = (__VA_ARGS__);                                              \
    if (!tavvik_try_result_) return std::unexpected(std::move(tavvik_try_result_).error()); \
  } while (0)

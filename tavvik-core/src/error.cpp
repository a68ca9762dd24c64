/*
 * Classifies and formats application errors. AppError holds a kind and a client-facing message,
 * and for database errors the DbError behind it. From these it derives the HTTP status, the
 * machine code, the JSON error envelope and the log line. A database failure's own SQLite text
 * only reaches debug_text and the log. The client sees a fixed generic message, or
 * kDiskFullMessage when the disk is full.
 */
#include "tavvik/error.h"

#include <cerrno>
#include <string>

#include <nlohmann/json.hpp>

#include "tavvik/log.h"

namespace tavvik {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Bytes are taken unsigned so those of 0x80 and above pass through unchanged and UTF-8 text
  // stays intact.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string DbError::debug_text() const {
  return "SqliteError { code: " + std::to_string(code) +
         ", extended_code: " + std::to_string(extended_code) + ", message: " + quoted(message) +
         " }";
}

bool DbError::disk_full() const {
  constexpr int kSqliteIoErr = 10;  // SQLITE_IOERR
  constexpr int kSqliteFull = 13;   // SQLITE_FULL
  // Only the primary code is compared; an I/O error counts as full only when the system reported
  // ENOSPC.
  return code == kSqliteFull || (code == kSqliteIoErr && system_errno == ENOSPC);
}

AppError AppError::database(DbError error) { return AppError(std::move(error)); }

AppError::AppError(DbError error)
    : kind_(Kind::Database),
      message_(error.disk_full() ? kDiskFullMessage : "資料庫操作發生錯誤"),
      db_(std::move(error)) {}

std::string AppError::debug_text() const {
  switch (kind_) {
    case Kind::NotFound:
      return "NotFound(" + quoted(message_) + ")";
    case Kind::Validation:
      return "Validation(" + quoted(message_) + ")";
    case Kind::Unauthorized:
      return "Unauthorized(" + quoted(message_) + ")";
    case Kind::Forbidden:
      return "Forbidden(" + quoted(message_) + ")";
    case Kind::Database:
      // Without a DbError this prints "Database()".
      return "Database(" + (db_ ? db_->debug_text() : std::string()) + ")";
    case Kind::Internal:
      return "Internal(" + quoted(message_) + ")";
  }
  // Reached only for a kind outside the listed ones.
  return "Internal(\"\")";
}

int AppError::http_status() const {
  switch (kind_) {
    case Kind::NotFound:
      return 404;
    case Kind::Validation:
      return 400;
    case Kind::Unauthorized:
      return 401;
    case Kind::Forbidden:
      return 403;
    case Kind::Database:
      // 507 for a full disk so clients can tell it from other database failures.
      return db_ && db_->disk_full() ? 507 : 500;
    case Kind::Internal:
      return 500;
  }
  return 500;
}

const char* AppError::code() const {
  switch (kind_) {
    case Kind::NotFound:
      return "NOT_FOUND";
    case Kind::Validation:
      return "VALIDATION_ERROR";
    case Kind::Unauthorized:
      return "UNAUTHORIZED";
    case Kind::Forbidden:
      return "FORBIDDEN";
    case Kind::Database:
      return "DATABASE_ERROR";
    case Kind::Internal:
      return "INTERNAL_ERROR";
  }
  return "INTERNAL_ERROR";
}

std::string AppError::envelope_json() const {
  nlohmann::ordered_json inner;
  inner["code"] = code();
  inner["message"] = message_;
  inner["details"] = nullptr;
  nlohmann::ordered_json body;
  body["error"] = std::move(inner);
  // Compact output in insertion order, e.g.
  // {"error":{"code":"NOT_FOUND","message":"…","details":null}}. Invalid UTF-8 in the message is
  // replaced rather than throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppError::log_if_needed() const {
  // Only server-side kinds are logged; client errors such as Validation are not.
  if (kind_ == Kind::Database) {
    log::error("Database error: " + (db_ ? db_->debug_text() : std::string()));
  } else if (kind_ == Kind::Internal) {
    log::error("Internal error: " + message_);
  }
}

}  // namespace tavvik

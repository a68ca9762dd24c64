// The archive's manifest and the import's summary.

#include <limits>

#include "tavvik/backup/archive.h"

namespace tavvik::backup {
namespace {

// A manifest's unsigned number, refused outside [0, max] in the reader's words.
std::optional<std::uint64_t> read_unsigned(json::Reader& r, const char* key, std::uint64_t max,
                                           const char* type_name) {
  const json::Json* v = r.raw(key);
  if (v == nullptr) {
    r.fail(std::string("missing field `") + key + "`");
    return std::nullopt;
  }
  // A non-negative integer reports as unsigned, so only negative integers reach the next branch.
  // For example, -1 for schema_version, or 4294967296 (above the u32 max), falls through to the
  // invalid-value error below.
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n <= max) return n;
  } else if (v->is_number_integer()) {
    // Negative (an unsigned value is caught above).
  } else {
    // Floats, strings, null and other non-integers get a type error instead of a value error.
    r.fail(std::string(key) + ": invalid type: " + json::describe(*v) + ", expected " + type_name);
    return std::nullopt;
  }
  r.fail(std::string(key) + ": invalid value: integer `" + v->dump() + "`, expected " + type_name);
  return std::nullopt;
}

}  // namespace

std::string BackupManifest::to_text() const {
  json::OJson j;
  j["format"] = format;
  j["exported_at"] = exported_at;
  j["app_version"] = app_version;
  j["schema_version"] = schema_version;
  j["db_sha256"] = db_sha256;
  j["uploads_count"] = uploads_count;
  // Indents by two spaces and replaces invalid UTF-8 in the strings instead of throwing.
  return j.dump(2, ' ', false, json::OJson::error_handler_t::replace);
}

std::expected<BackupManifest, std::string> BackupManifest::parse(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  // A top-level array or scalar is refused before any field is read.
  if (!parsed->is_object()) {
    return std::unexpected("invalid type: " + json::describe(*parsed) +
                           ", expected struct BackupManifest");
  }
  json::Reader r(*parsed);
  BackupManifest m;
  // Each read records its failure in the reader and carries on, so every field is tried before the
  // single r.ok() check.
  m.format = r.req_string("format");
  m.exported_at = r.req_string("exported_at");
  m.app_version = r.req_string("app_version");
  auto schema =
      read_unsigned(r, "schema_version", std::numeric_limits<std::uint32_t>::max(), "u32");
  m.db_sha256 = r.req_string("db_sha256");
  auto count = read_unsigned(r, "uploads_count", std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!r.ok()) return std::unexpected(r.error());
  // Both optionals hold values here, since read_unsigned only returns nothing after failing the
  // reader. The cast cannot truncate because schema was capped at the u32 maximum.
  m.schema_version = static_cast<std::uint32_t>(*schema);
  m.uploads_count = *count;
  return m;
}

json::OJson ImportSummary::to_json() const {
  json::OJson j;
  j["mode"] = mode;
  j["tables_processed"] = tables_processed;
  j["rows_applied"] = rows_applied;
  j["uploads_restored"] = uploads_restored;
  j["exported_at"] = exported_at;
  return j;
}

}  // namespace tavvik::backup

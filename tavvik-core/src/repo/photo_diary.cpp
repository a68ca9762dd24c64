#include "repo/photo_diary.h"

#include "repo/common.h"

namespace tavvik::repo::photo_diary {

DiaryEntryRow DiaryEntryRow::from_row(const db::Statement& row) {
  DiaryEntryRow d;
  d.id = row.text("id");
  d.pet_id = row.opt_text("pet_id");
  d.recorded_at = row.text("recorded_at");
  d.title = row.text("title");
  d.caption = row.opt_text("caption");
  d.photo_urls = row.text("photo_urls");
  d.tags = row.text("tags");
  d.created_at = row.text("created_at");
  d.updated_at = row.text("updated_at");
  return d;
}

Result<std::optional<DiaryEntryRow>> find_live(db::Connection& conn, std::string_view id) {
  return query_one<DiaryEntryRow>(
      conn, "SELECT * FROM photo_diary_entries WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<DiaryEntryRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<DiaryEntryRow>(conn, "photo_diary_entries", id);
}

Result<std::vector<calendar::DatedRow>> dated_in(db::Connection& conn,
                                                 const calendar::MonthRange& range) {
  return query_all<calendar::DatedRow>(conn, sql::kDatedIn, range.from, range.until, range.pet_id);
}

Result<std::vector<DiaryEntryRow>> search_live(db::Connection& conn,
                                               const std::optional<std::string>& pet_id,
                                               const std::optional<std::string>& needle,
                                               int limit) {
  return query_all<DiaryEntryRow>(conn, sql::kSearchLive, pet_id, needle, limit);
}

Result<void> insert(db::Connection& conn, const DiaryEntryRow& d) {
  TRY(conn.execute(
      "INSERT INTO photo_diary_entries (id, pet_id, recorded_at, title, caption, photo_urls, tags, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      d.id, d.pet_id, d.recorded_at, d.title, d.caption, d.photo_urls, d.tags, d.created_at,
      d.updated_at));
  return {};
}

Result<void> update_live(db::Connection& conn, const DiaryEntryRow& d) {
  TRY(conn.execute(
      "UPDATE photo_diary_entries SET pet_id = ?1, recorded_at = ?2, title = ?3, caption = ?4, "
      "photo_urls = ?5, tags = ?6, updated_at = ?7 WHERE id = ?8 AND deleted_at IS NULL",
      d.pet_id, d.recorded_at, d.title, d.caption, d.photo_urls, d.tags, d.updated_at, d.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "photo_diary_entries", id, now);
}

}  // namespace tavvik::repo::photo_diary

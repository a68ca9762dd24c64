/*
 * Maps photo_diary_entries rows to DiaryEntryRow and runs the table's reads and writes, plus a
 * search that streams hits to a callback. The search reads columns through raw sqlite3 calls into
 * string_views, so each DiaryEntryView given to fn points into the statement's current row. fn
 * must copy anything it keeps before returning. Edits go through update_live, which leaves
 * soft-deleted entries untouched.
 */
#include "repo/photo_diary.h"

#include <sqlite3.h>

#include "repo/common.h"

namespace tavvik::repo::photo_diary {

DiaryEntryRow DiaryEntryRow::from_row(const db::Statement& row) {
  DiaryEntryRow d;
  d.id = row.text("id");
  d.pet_id = row.opt_text("pet_id");
  d.recorded_at = row.text("recorded_at");
  d.title = row.text("title");
  d.caption = row.opt_text("caption");
  // photo_urls and tags are copied as stored text and are not split here.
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

Result<void> for_each_search_hit(db::Connection& conn, const std::optional<std::string>& pet_id,
                                 const std::optional<std::string>& needle, int limit,
                                 const std::function<void(const DiaryEntryView&)>& fn) {
  auto st = TRY(conn.prepare(sql::kSearchLive));
  // bind_all takes the values in argument order, so pet_id, needle and limit must stay in the
  // order the kSearchLive parameters expect.
  st.bind_all(pet_id, needle, limit);
  // Positions looked up once; each row is then read by position.
  const int id = st.column_index("id");
  const int pet = st.column_index("pet_id");
  const int recorded_at = st.column_index("recorded_at");
  const int caption = st.column_index("caption");
  const int photo_urls = st.column_index("photo_urls");
  const int tags = st.column_index("tags");
  const int created_at = st.column_index("created_at");
  const int updated_at = st.column_index("updated_at");
  sqlite3_stmt* h = st.handle();
  // A NULL column gives a null pointer and so an empty view. The length comes from
  // sqlite3_column_bytes, called after the text, so a value with an embedded zero byte is not cut
  // short.
  const auto text = [h](int i) -> std::string_view {
    const auto* p = sqlite3_column_text(h, i);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(h, i))};
  };
  const auto opt_text = [&](int i) -> std::optional<std::string_view> {
    // The type is checked first because text() cannot tell NULL from empty; a NULL caption gives
    // nullopt, while an empty one gives an empty view.
    if (sqlite3_column_type(h, i) == SQLITE_NULL) return std::nullopt;
    return text(i);
  };
  while (TRY(st.step())) {
    // fn runs once per row in the statement's order. If a later step fails, the error is returned
    // after fn has already seen the earlier rows.
    fn(DiaryEntryView{.id = text(id),
                      .pet_id = opt_text(pet),
                      .recorded_at = text(recorded_at),
                      .caption = opt_text(caption),
                      .photo_urls = text(photo_urls),
                      .tags = text(tags),
                      .created_at = text(created_at),
                      .updated_at = text(updated_at)});
  }
  return {};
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
  // Because of the deleted_at IS NULL guard, a deleted or unknown entry changes nothing, and since
  // the count is dropped the caller gets no error. id and created_at are never rewritten.
  TRY(conn.execute(
      "UPDATE photo_diary_entries SET pet_id = ?1, recorded_at = ?2, title = ?3, caption = ?4, "
      "photo_urls = ?5, tags = ?6, updated_at = stamp_after(updated_at, ?7) WHERE id = ?8 AND "
      "deleted_at IS NULL",
      d.pet_id, d.recorded_at, d.title, d.caption, d.photo_urls, d.tags, d.updated_at, d.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "photo_diary_entries", id, now);
}

}  // namespace tavvik::repo::photo_diary

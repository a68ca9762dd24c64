/*
 * Maps `wiki_notes` rows to WikiNoteRow and runs the table's reads and writes directly through
 * query_all, query_one and execute. find_any and read_back run the same query, and read_back turns
 * an empty result into missing_row. update matches by id alone, so it also rewrites a soft-deleted
 * note.
 */
#include "repo/wiki_notes.h"

#include <utility>

namespace tavvik::repo::wiki_notes {

WikiNoteRow WikiNoteRow::from_row(const db::Statement& row) {
  WikiNoteRow w;
  w.id = row.text("id");
  w.pet_id = row.opt_text("pet_id");
  w.title = row.text("title");
  w.content_markdown = row.text("content_markdown");
  w.tags = row.text("tags");
  w.pinned = row.integer("pinned");
  w.created_at = row.text("created_at");
  w.updated_at = row.text("updated_at");
  return w;
}

Result<std::vector<WikiNoteRow>> list_live(db::Connection& conn) {
  // pinned is an integer, so a note with pinned 1 sorts before those with 0. Within each group the
  // latest updated_at comes first.
  return query_all<WikiNoteRow>(
      conn,
      "SELECT * FROM wiki_notes WHERE deleted_at IS NULL ORDER BY pinned DESC, updated_at DESC");
}

Result<std::optional<WikiNoteRow>> find_any(db::Connection& conn, std::string_view id) {
  return query_one<WikiNoteRow>(conn, "SELECT * FROM wiki_notes WHERE id = ?1", id);
}

Result<WikiNoteRow> read_back(db::Connection& conn, std::string_view id) {
  auto found = TRY(query_one<WikiNoteRow>(conn, "SELECT * FROM wiki_notes WHERE id = ?1", id));
  // Turns an empty result into the missing_row error naming the table and id.
  if (!found) return std::unexpected(missing_row("wiki_notes", id));
  return std::move(*found);
}

Result<void> insert(db::Connection& conn, const WikiNoteRow& w) {
  TRY(conn.execute(
      "INSERT INTO wiki_notes (id, pet_id, title, content_markdown, tags, pinned, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      w.id, w.pet_id, w.title, w.content_markdown, w.tags, w.pinned, w.created_at, w.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const WikiNoteRow& w) {
  // There is no deleted_at test in the WHERE clause, so a tombstone is updated too.
  TRY(conn.execute(
      "UPDATE wiki_notes SET pet_id = ?1, title = ?2, content_markdown = ?3, tags = ?4, "
      "pinned = ?5, updated_at = stamp_after(updated_at, ?6) WHERE id = ?7",
      w.pet_id, w.title, w.content_markdown, w.tags, w.pinned, w.updated_at, w.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "wiki_notes", id, now);
}

}  // namespace tavvik::repo::wiki_notes

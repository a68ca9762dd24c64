/*
 * Maps pet_documents rows to PetDocumentRow and runs the table's list, read-back, insert and soft
 * delete. The reads hand PetDocumentRow to query_all and query_one with SELECT *, and from_row
 * picks each column by name, so a renamed column must be changed there too. insert writes the
 * fields exactly as given, and read_back returns the stored row whether it is deleted or not.
 */
#include "repo/pet_documents.h"

#include <utility>

namespace tavvik::repo::pet_documents {

PetDocumentRow PetDocumentRow::from_row(const db::Statement& row) {
  PetDocumentRow d;
  d.id = row.text("id");
  // A NULL pet_id marks a household document, which list_live puts into every pet's list.
  d.pet_id = row.opt_text("pet_id");
  d.doc_type = row.text("doc_type");
  d.title = row.text("title");
  d.file_url = row.text("file_url");
  d.issued_date = row.opt_text("issued_date");
  d.expiry_date = row.opt_text("expiry_date");
  d.notes = row.opt_text("notes");
  d.created_at = row.text("created_at");
  d.updated_at = row.text("updated_at");
  return d;
}

// With pet_id nullopt, ?1 IS NULL passes every live row. With a value such as "p1", rows of p1 and
// rows with a NULL pet_id pass, and other pets' rows drop out.
Result<std::vector<PetDocumentRow>> list_live(db::Connection& conn,
                                              const std::optional<std::string>& pet_id) {
  // rowid breaks ties between documents filed within one millisecond.
  return query_all<PetDocumentRow>(conn,
                                   "SELECT * FROM pet_documents WHERE deleted_at IS NULL "
                                   "AND (?1 IS NULL OR pet_id = ?1 OR pet_id IS NULL) "
                                   "ORDER BY created_at DESC, rowid DESC",
                                   pet_id);
}

Result<PetDocumentRow> read_back(db::Connection& conn, std::string_view id) {
  auto found =
      TRY(query_one<PetDocumentRow>(conn, "SELECT * FROM pet_documents WHERE id = ?1", id));
  // No row is an error here rather than an empty optional; the query has no deleted_at test, so a
  // soft-deleted document still comes back.
  if (!found) return std::unexpected(missing_row("pet_documents", id));
  return std::move(*found);
}

Result<void> insert(db::Connection& conn, const PetDocumentRow& d) {
  TRY(
      conn.execute("INSERT INTO pet_documents (id, pet_id, doc_type, title, file_url, issued_date, "
                   "expiry_date, notes, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                   d.id, d.pet_id, d.doc_type, d.title, d.file_url, d.issued_date, d.expiry_date,
                   d.notes, d.created_at, d.updated_at));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "pet_documents", id, now);
}

}  // namespace tavvik::repo::pet_documents

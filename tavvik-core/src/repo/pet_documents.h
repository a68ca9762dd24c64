#pragma once
// The `pet_documents` table: a pet's (or the household's) filed papers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::pet_documents {

// One row without `deleted_at`.
struct PetDocumentRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string doc_type;
  std::string title;
  std::string file_url;
  std::optional<std::string> issued_date;
  std::optional<std::string> expiry_date;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static PetDocumentRow from_row(const db::Statement& row);
};

// Live documents, the newest first: with a pet, that pet's and the
// household's; without one, all of them.
Result<std::vector<PetDocumentRow>> list_live(db::Connection& conn,
                                              const std::optional<std::string>& pet_id);
// The row with that id; missing_row when there is none.
Result<PetDocumentRow> read_back(db::Connection& conn, std::string_view id);
Result<void> insert(db::Connection& conn, const PetDocumentRow& row);
// Marks a live document deleted (its file stays); false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::pet_documents

#pragma once
// The `wiki_notes` table: the care wiki's Markdown notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::wiki_notes {

// One row without `deleted_at`; `tags` is the stored text.
struct WikiNoteRow {
  std::string id;
  std::optional<std::string> pet_id;
  std::string title;
  std::string content_markdown;
  std::string tags;
  std::int64_t pinned = 0;
  std::string created_at;
  std::string updated_at;

  static WikiNoteRow from_row(const db::Statement& row);
};

// Live notes: pinned first, then the latest updated first.
Result<std::vector<WikiNoteRow>> list_live(db::Connection& conn);
// The row with that id, deleted or not (an edit may correct a tombstone).
Result<std::optional<WikiNoteRow>> find_any(db::Connection& conn, std::string_view id);
// As find_any; missing_row when there is none.
Result<WikiNoteRow> read_back(db::Connection& conn, std::string_view id);

Result<void> insert(db::Connection& conn, const WikiNoteRow& row);
// Writes pet_id, title, content_markdown, tags, pinned and updated_at by id
// alone; created_at and deleted_at stay.
Result<void> update(db::Connection& conn, const WikiNoteRow& row);
// Marks a live note deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::wiki_notes

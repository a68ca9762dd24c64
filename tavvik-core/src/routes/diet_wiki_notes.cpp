// The care wiki's notes: Markdown stored as sent, never read by the server.

#include <string>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "routes/diet_wiki.h"

namespace tavvik::routes::diet_wiki {
namespace {

using repo::wiki_notes::WikiNoteRow;

constexpr const char* kNoteNotFound = "找不到該筆維基筆記";
constexpr const char* kTitleRequired = "請輸入維基筆記標題";

}  // namespace

json::OJson wiki_note_json(const WikiNoteRow& w) {
  return json::ObjectBuilder(8)
      .add("id", w.id)
      .add("pet_id", json::nullable(w.pet_id))
      .add("title", w.title)
      .add("content_markdown", w.content_markdown)
      .add("tags", json::string_list_json(json::strict_string_list_from_text(w.tags)))
      .add("pinned", w.pinned != 0)
      .add("created_at", w.created_at)
      .add("updated_at", w.updated_at)
      .done();
}

CreateWikiRequest CreateWikiRequest::from_json(json::Reader& r) {
  CreateWikiRequest out;
  out.title = r.req_string("title");
  out.content_markdown = r.req_string("content_markdown");
  out.pet_id = r.opt_string("pet_id");
  out.tags = r.opt_string_list("tags");
  out.pinned = r.opt_bool("pinned");
  return out;
}

UpdateWikiRequest UpdateWikiRequest::from_json(json::Reader& r) {
  UpdateWikiRequest out;
  out.pet_id = r.field_string("pet_id");
  out.title = r.opt_string("title");
  out.content_markdown = r.opt_string("content_markdown");
  out.tags = r.opt_string_list("tags");
  out.pinned = r.opt_bool("pinned");
  return out;
}

// GET /wiki (a query string is ignored)
// Reply: [WikiNoteDto] of every live note, pinned first, then the latest
// updated first. Errors: Database.
Result<http::Reply> list_wiki(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& w : TRY(repo::wiki_notes::list_live(conn))) out.push_back(wiki_note_json(w));
  return http::Reply::ok(out);
}

// POST /wiki {title, content_markdown (required); pet_id = null (household);
// tags = []; pinned = false}
// The title is trimmed; the Markdown is stored as sent (it may be empty).
// Reply: 201 WikiNoteDto. Errors: Validation (blank title), Database (also an
// unknown pet_id).
Result<http::Reply> create_wiki(const AppState& state, http::Body<CreateWikiRequest> body) {
  const CreateWikiRequest& in = body.value;
  WikiNoteRow w;
  w.title = util::trim_ws(in.title);
  if (w.title.empty()) return std::unexpected(AppError::validation(kTitleRequired));
  w.id = db::new_ulid();
  w.pet_id = in.pet_id;
  w.content_markdown = in.content_markdown;
  w.tags = json::string_list_to_text(in.tags.value_or(std::vector<std::string>{}));
  w.pinned = in.pinned.value_or(false) ? 1 : 0;
  w.created_at = db::now_iso_utc();
  w.updated_at = w.created_at;

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  TRY_VOID(repo::wiki_notes::insert(conn, w));
  auto stored = TRY(repo::wiki_notes::read_back(conn, w.id));
  TRY_VOID(tx.commit());
  return http::Reply::created(wiki_note_json(stored));
}

// PATCH /wiki/{id} {pet_id?, title?, content_markdown?, tags?, pinned?}
// pet_id: absent keeps, null makes a household note. The others: absent or
// null keep; a title is stored as sent (untrimmed, may be empty). Found by id
// alone, so a deleted note is updated too and stays deleted.
// Reply: 200 WikiNoteDto. Errors: NotFound (no row), Database.
Result<http::Reply> update_wiki(const AppState& state, http::Path id,
                                http::Body<UpdateWikiRequest> body) {
  const UpdateWikiRequest& in = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::wiki_notes::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kNoteNotFound));
  WikiNoteRow w = std::move(*found);

  in.pet_id.apply_to(w.pet_id);
  if (in.title) w.title = *in.title;
  if (in.content_markdown) w.content_markdown = *in.content_markdown;
  if (in.tags) w.tags = json::string_list_to_text(*in.tags);
  if (in.pinned) w.pinned = *in.pinned ? 1 : 0;
  w.updated_at = db::now_iso_utc();

  TRY_VOID(repo::wiki_notes::update(conn, w));
  auto stored = TRY(repo::wiki_notes::read_back(conn, w.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(wiki_note_json(stored));
}

// DELETE /wiki/{id}: soft delete (the tombstone stays for LAN sync).
// Reply: 204. Errors: NotFound (no live note), Database.
Result<http::Reply> delete_wiki(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::wiki_notes::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kNoteNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::diet_wiki

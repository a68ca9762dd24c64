#include "routes/clinics_docs.h"

#include <string>
#include <string_view>
#include <utility>

#include "tavvik/db/db.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::clinics_docs {
namespace {

using repo::pet_documents::PetDocumentRow;
using repo::vet_clinics::VetClinicRow;

constexpr const char* kClinicNameRequired = "請輸入獸醫院名稱";
constexpr const char* kClinicNotFound = "找不到該獸醫院聯絡資訊";
constexpr const char* kBadDocType = "無效的文件分類";
constexpr const char* kDocumentIncomplete = "請填寫文件名稱並上傳檔案";
constexpr const char* kDocumentNotFound = "找不到該文件紀錄";

bool is_doc_type(std::string_view t) {
  return t == "pedigree" || t == "microchip" || t == "insurance" || t == "vaccine_cert" ||
         t == "lab_report" || t == "other";
}

}  // namespace

json::OJson clinic_json(const VetClinicRow& c) {
  return json::ObjectBuilder(10)
      .add("id", c.id)
      .add("name", c.name)
      .add("phone", json::nullable(c.phone))
      .add("address", json::nullable(c.address))
      .add("hours", json::nullable(c.hours))
      .add("website", json::nullable(c.website))
      .add("primary_vet", json::nullable(c.primary_vet))
      .add("notes", json::nullable(c.notes))
      .add("created_at", c.created_at)
      .add("updated_at", c.updated_at)
      .done();
}

json::OJson document_json(const PetDocumentRow& d) {
  return json::ObjectBuilder(10)
      .add("id", d.id)
      .add("pet_id", json::nullable(d.pet_id))
      .add("doc_type", d.doc_type)
      .add("title", d.title)
      .add("file_url", d.file_url)
      .add("issued_date", json::nullable(d.issued_date))
      .add("expiry_date", json::nullable(d.expiry_date))
      .add("notes", json::nullable(d.notes))
      .add("created_at", d.created_at)
      .add("updated_at", d.updated_at)
      .done();
}

CreateVetClinicRequest CreateVetClinicRequest::from_json(json::Reader& r) {
  CreateVetClinicRequest out;
  out.name = r.req_string("name");
  out.phone = r.opt_string("phone");
  out.address = r.opt_string("address");
  out.hours = r.opt_string("hours");
  out.website = r.opt_string("website");
  out.primary_vet = r.opt_string("primary_vet");
  out.notes = r.opt_string("notes");
  return out;
}

CreateDocumentRequest CreateDocumentRequest::from_json(json::Reader& r) {
  CreateDocumentRequest out;
  out.doc_type = r.req_string("doc_type");
  out.title = r.req_string("title");
  out.file_url = r.req_string("file_url");
  out.pet_id = r.opt_string("pet_id");
  out.issued_date = r.opt_string("issued_date");
  out.expiry_date = r.opt_string("expiry_date");
  out.notes = r.opt_string("notes");
  return out;
}

DocumentFilterQuery DocumentFilterQuery::from_query(http::QueryReader& q) {
  DocumentFilterQuery out;
  out.pet_id = q.opt_string("pet_id");
  return out;
}

// GET /vet-clinics
// Reply: [VetClinicRow] of the live clinics, the newest first. Errors: Database.
Result<http::Reply> list_vet_clinics(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& c : TRY(repo::vet_clinics::list_live(conn))) out.push_back(clinic_json(c));
  return http::Reply::ok(out);
}

// POST /vet-clinics {name (required, trimmed); phone, address, hours,
// website, primary_vet, notes (stored as sent; absent -> null)}
// Reply: 201 VetClinicRow. Errors: Validation (blank name), Database.
Result<http::Reply> create_vet_clinic(const AppState& state,
                                      http::Body<CreateVetClinicRequest> body) {
  const CreateVetClinicRequest& in = body.value;
  VetClinicRow c;
  c.name = util::trim_ws(in.name);
  if (c.name.empty()) return std::unexpected(AppError::validation(kClinicNameRequired));
  c.id = db::new_ulid();
  c.phone = in.phone;
  c.address = in.address;
  c.hours = in.hours;
  c.website = in.website;
  c.primary_vet = in.primary_vet;
  c.notes = in.notes;
  c.created_at = db::now_iso_utc();
  c.updated_at = c.created_at;

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  TRY_VOID(repo::vet_clinics::insert(conn, c));
  auto stored = TRY(repo::vet_clinics::read_back(conn, c.id));
  TRY_VOID(tx.commit());
  return http::Reply::created(clinic_json(stored));
}

// DELETE /vet-clinics/{id}: soft delete. Reply: 204.
// Errors: NotFound (no live clinic), Database.
Result<http::Reply> delete_vet_clinic(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::vet_clinics::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kClinicNotFound));
  }
  return http::Reply::no_content();
}

// GET /documents?pet_id=
// pet_id: absent or empty -> every live document; otherwise that pet's and
// the household's (the pet is not looked up). Reply: [PetDocumentRow], the
// newest first. Errors: Database.
Result<http::Reply> list_documents(const AppState& state, http::Query<DocumentFilterQuery> query) {
  std::optional<std::string> pet_filter;
  if (query.value.pet_id && !query.value.pet_id->empty()) pet_filter = query.value.pet_id;
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& d : TRY(repo::pet_documents::list_live(conn, pet_filter))) {
    out.push_back(document_json(d));
  }
  return http::Reply::ok(out);
}

// POST /documents {doc_type, title, file_url (required); pet_id = null
// (household); issued_date, expiry_date, notes (stored as sent)}
// Checked in order: doc_type exactly one of the six kinds; title and file_url
// not blank (both stored trimmed). Neither the pet nor the file is looked up.
// Reply: 201 PetDocumentRow. Errors: Validation, Database (also an unknown pet).
Result<http::Reply> create_document(const AppState& state, http::Body<CreateDocumentRequest> body) {
  const CreateDocumentRequest& in = body.value;
  if (!is_doc_type(in.doc_type)) return std::unexpected(AppError::validation(kBadDocType));
  PetDocumentRow d;
  d.title = util::trim_ws(in.title);
  d.file_url = util::trim_ws(in.file_url);
  if (d.title.empty() || d.file_url.empty()) {
    return std::unexpected(AppError::validation(kDocumentIncomplete));
  }
  d.id = db::new_ulid();
  d.pet_id = in.pet_id;
  d.doc_type = in.doc_type;
  d.issued_date = in.issued_date;
  d.expiry_date = in.expiry_date;
  d.notes = in.notes;
  d.created_at = db::now_iso_utc();
  d.updated_at = d.created_at;

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  TRY_VOID(repo::pet_documents::insert(conn, d));
  auto stored = TRY(repo::pet_documents::read_back(conn, d.id));
  TRY_VOID(tx.commit());
  return http::Reply::created(document_json(stored));
}

// DELETE /documents/{id}: soft delete; the uploaded file stays.
// Reply: 204. Errors: NotFound (no live document), Database.
Result<http::Reply> delete_document(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::pet_documents::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kDocumentNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::clinics_docs

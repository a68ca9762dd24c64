/*
 * Declares the request shapes and handlers for the vet clinic book and the pet document folder.
 * Each create checks its request, then inserts the row and reads it back in one immediate
 * transaction before replying with its JSON form. Deletes only mark a live row deleted.
 */
#pragma once
// The vet clinic book and the pet document folder: created and deleted,
// never edited.

#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/pet_documents.h"
#include "repo/vet_clinics.h"

namespace tavvik::routes::clinics_docs {

// The 10 members of a clinic, in reply order.
json::OJson clinic_json(const repo::vet_clinics::VetClinicRow& row);
// The 10 members of a document, in reply order.
json::OJson document_json(const repo::pet_documents::PetDocumentRow& row);

// create_vet_clinic trims name and rejects it if blank; the other members are stored as sent, with
// absent ones becoming null.
struct CreateVetClinicRequest {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> hours;
  std::optional<std::string> website;
  std::optional<std::string> primary_vet;
  std::optional<std::string> notes;
  static CreateVetClinicRequest from_json(json::Reader& r);
};

// doc_type is checked first against the six kinds, then title and file_url are trimmed and must
// not be blank; an absent pet_id files the document under the household.
struct CreateDocumentRequest {
  std::optional<std::string> pet_id;
  std::string doc_type;
  std::string title;
  std::string file_url;
  std::optional<std::string> issued_date;
  std::optional<std::string> expiry_date;
  std::optional<std::string> notes;
  static CreateDocumentRequest from_json(json::Reader& r);
};

struct DocumentFilterQuery {
  std::optional<std::string> pet_id;
  static DocumentFilterQuery from_query(http::QueryReader& q);
};

Result<http::Reply> list_vet_clinics(const AppState& state);
Result<http::Reply> create_vet_clinic(const AppState& state,
                                      http::Body<CreateVetClinicRequest> body);
Result<http::Reply> delete_vet_clinic(const AppState& state, http::Path id);
Result<http::Reply> list_documents(const AppState& state, http::Query<DocumentFilterQuery> query);
Result<http::Reply> create_document(const AppState& state, http::Body<CreateDocumentRequest> body);
Result<http::Reply> delete_document(const AppState& state, http::Path id);

}  // namespace tavvik::routes::clinics_docs

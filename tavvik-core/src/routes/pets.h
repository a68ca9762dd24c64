#pragma once
// Pet profiles: the reply builders, the checks of the enumerated fields and
// the five pet endpoints.

#include <optional>
#include <string>
#include <string_view>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/pets.h"

namespace tavvik::routes::pets {

using repo::pets::PetRow;

// A pet with its newest live weight (both null when it has none).
struct PetWithSummary {
  PetRow pet;
  std::optional<double> latest_weight_kg;
  std::optional<std::string> latest_weight_date;
};

// The 17 members of a pet, in reply order.
json::OJson pet_json(const PetRow& pet);
// pet_json followed by `latest_weight_kg` and `latest_weight_date`.
json::OJson pet_with_summary_json(const PetWithSummary& pet);

// Attaches the newest live weight (latest date, then latest created).
Result<PetWithSummary> with_summary(db::Connection& conn, PetRow pet);

Result<void> validate_species(std::string_view species);
Result<void> validate_gender(std::string_view gender);
Result<void> validate_weight_unit(std::string_view unit);

struct CreatePetRequest {
  std::string name;
  std::string species;
  std::optional<std::string> breed;
  std::optional<std::string> gender;
  std::optional<std::string> birth_date;
  std::optional<std::string> adoption_date;
  std::optional<bool> neutered;
  std::optional<std::string> neutered_date;
  std::optional<std::string> microchip_id;
  std::optional<std::string> avatar_url;
  std::optional<std::string> weight_unit;
  std::optional<std::string> notes;
  static CreatePetRequest from_json(json::Reader& r);
};

// Keep-if-missing fields are optionals (absent or null keeps); the rest can
// also be cleared with null.
struct UpdatePetRequest {
  std::optional<std::string> name;
  std::optional<std::string> species;
  json::Field<std::string> breed;
  std::optional<std::string> gender;
  json::Field<std::string> birth_date;
  json::Field<std::string> adoption_date;
  std::optional<bool> neutered;
  json::Field<std::string> neutered_date;
  json::Field<std::string> microchip_id;
  json::Field<std::string> avatar_url;
  std::optional<std::string> weight_unit;
  std::optional<std::string> status;
  json::Field<std::string> archived_at;
  json::Field<std::string> notes;
  static UpdatePetRequest from_json(json::Reader& r);
};

Result<http::Reply> list_pets(const AppState& state);
Result<http::Reply> create_pet(const AppState& state, http::Body<CreatePetRequest> body);
Result<http::Reply> get_pet(const AppState& state, http::Path id);
Result<http::Reply> update_pet(const AppState& state, http::Path id,
                               http::Body<UpdatePetRequest> body);
Result<http::Reply> delete_pet(const AppState& state, http::Path id);

}  // namespace tavvik::routes::pets

#include "routes/pets.h"

#include <array>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "repo/care_schedules.h"
#include "repo/common.h"
#include "repo/weights.h"

namespace tavvik::routes::pets {
namespace {

using repo::kPetNotFound;

constexpr std::array<std::string_view, 11> kSpecies = {
    "cat",     "dog",  "rabbit",       "hamster", "bird", "turtle",
    "reptile", "fish", "small_mammal", "insect",  "other"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& allowed) {
  for (auto a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// The live pet with its summary, or NotFound.
Result<PetWithSummary> load_pet_with_summary(db::Connection& conn, std::string_view id) {
  auto pet = TRY(repo::pets::find_live(conn, id));
  if (!pet) return std::unexpected(AppError::not_found(kPetNotFound));
  return with_summary(conn, std::move(*pet));
}

// The members of a pet in reply order, for the single-row builders and the
// list writer.
template <typename Out>
Out& pet_members(Out& o, const PetRow& p) {
  return o.add("id", p.id)
      .add("name", p.name)
      .add("species", p.species)
      .add("breed", p.breed)
      .add("gender", p.gender)
      .add("birth_date", p.birth_date)
      .add("adoption_date", p.adoption_date)
      .add("neutered", p.neutered)
      .add("neutered_date", p.neutered_date)
      .add("microchip_id", p.microchip_id)
      .add("avatar_url", p.avatar_url)
      .add("weight_unit", p.weight_unit)
      .add("status", p.status)
      .add("archived_at", p.archived_at)
      .add("notes", p.notes)
      .add("created_at", p.created_at)
      .add("updated_at", p.updated_at);
}

template <typename Out>
Out& pet_with_summary_members(Out& o, const PetWithSummary& p) {
  return pet_members(o, p.pet)
      .add("latest_weight_kg", p.latest_weight_kg)
      .add("latest_weight_date", p.latest_weight_date);
}

}  // namespace

json::OJson pet_json(const PetRow& p) {
  json::ObjectBuilder out(17);
  return pet_members(out, p).done();
}

json::OJson pet_with_summary_json(const PetWithSummary& p) {
  json::ObjectBuilder out(19);
  return pet_with_summary_members(out, p).done();
}

Result<PetWithSummary> with_summary(db::Connection& conn, PetRow pet) {
  PetWithSummary out{std::move(pet), std::nullopt, std::nullopt};
  if (auto latest = TRY(repo::weights::latest_live_for_pet(conn, out.pet.id))) {
    out.latest_weight_kg = latest->weight_kg;
    out.latest_weight_date = std::move(latest->recorded_at);
  }
  return out;
}

Result<void> validate_species(std::string_view species) {
  if (one_of(species, kSpecies)) return {};
  return std::unexpected(AppError::validation("不支援的寵物物種分類"));
}

Result<void> validate_gender(std::string_view gender) {
  static constexpr std::array<std::string_view, 3> kGenders = {"male", "female", "unknown"};
  if (one_of(gender, kGenders)) return {};
  return std::unexpected(AppError::validation("性別必須為 male、female 或 unknown"));
}

Result<void> validate_weight_unit(std::string_view unit) {
  static constexpr std::array<std::string_view, 3> kUnits = {"kg", "lb", "g"};
  if (one_of(unit, kUnits)) return {};
  return std::unexpected(AppError::validation("體重單位必須為 kg、lb 或 g"));
}

CreatePetRequest CreatePetRequest::from_json(json::Reader& r) {
  CreatePetRequest q;
  q.name = r.req_string("name");
  q.species = r.req_string("species");
  q.breed = r.opt_string("breed");
  q.gender = r.opt_string("gender");
  q.birth_date = r.opt_string("birth_date");
  q.adoption_date = r.opt_string("adoption_date");
  q.neutered = r.opt_bool("neutered");
  q.neutered_date = r.opt_string("neutered_date");
  q.microchip_id = r.opt_string("microchip_id");
  q.avatar_url = r.opt_string("avatar_url");
  q.weight_unit = r.opt_string("weight_unit");
  q.notes = r.opt_string("notes");
  return q;
}

UpdatePetRequest UpdatePetRequest::from_json(json::Reader& r) {
  UpdatePetRequest q;
  q.name = r.opt_string("name");
  q.species = r.opt_string("species");
  q.breed = r.field_string("breed");
  q.gender = r.opt_string("gender");
  q.birth_date = r.field_string("birth_date");
  q.adoption_date = r.field_string("adoption_date");
  q.neutered = r.opt_bool("neutered");
  q.neutered_date = r.field_string("neutered_date");
  q.microchip_id = r.field_string("microchip_id");
  q.avatar_url = r.field_string("avatar_url");
  q.weight_unit = r.opt_string("weight_unit");
  q.status = r.opt_string("status");
  q.archived_at = r.field_string("archived_at");
  q.notes = r.field_string("notes");
  return q;
}

// GET /pets: live pets, active before archived, each group oldest first.
// Reply: array of PetWithSummary. Errors: Database.
Result<http::Reply> list_pets(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  // One read snapshot for the list and every pet's latest weight: each
  // statement on its own took and dropped the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());
  auto rows = TRY(repo::pets::list_live(conn));
  // The summary needs two columns of the latest weight: they are written
  // from the statement without reading the whole row.
  json::ObjectListWriter out;
  for (const auto& row : rows) {
    pet_members(out.next(), row);
    auto latest = TRY(conn.prepare(repo::weights::sql::kLatestLiveForPet));
    latest.bind(1, row.id);
    if (!TRY(latest.step())) {
      out.add("latest_weight_kg", nullptr).add("latest_weight_date", nullptr);
      continue;
    }
    sqlite3_stmt* h = latest.handle();
    const int weight_kg = latest.column_index("weight_kg");
    const int recorded_at = latest.column_index("recorded_at");
    const auto* date = sqlite3_column_text(h, recorded_at);
    out.add("latest_weight_kg", sqlite3_column_double(h, weight_kg))
        .add("latest_weight_date",
             date ? std::string_view(reinterpret_cast<const char*>(date),
                                     static_cast<std::size_t>(sqlite3_column_bytes(h, recorded_at)))
                  : std::string_view());
  }
  return http::Reply::bytes("application/json", out.done());
}

// POST /pets: name and species required; gender defaults to unknown,
// weight_unit to kg, neutered to 0. A new pet is active.
// Reply 201: PetWithSummary with a null summary. Errors: Validation, Database.
Result<http::Reply> create_pet(const AppState& state, http::Body<CreatePetRequest> body) {
  auto& q = body.value;
  const std::string name = util::trim_ws(q.name);
  if (name.empty()) return std::unexpected(AppError::validation("請輸入寵物名字"));
  TRY_VOID(validate_species(q.species));
  const std::string gender = q.gender.value_or("unknown");
  TRY_VOID(validate_gender(gender));
  const std::string unit = q.weight_unit.value_or("kg");
  TRY_VOID(validate_weight_unit(unit));

  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  auto conn = TRY(state.db->acquire());
  const PetRow pet{.id = id,
                   .name = name,
                   .species = q.species,
                   .breed = q.breed,
                   .gender = gender,
                   .birth_date = q.birth_date,
                   .adoption_date = q.adoption_date,
                   .neutered = q.neutered.value_or(false) ? 1 : 0,
                   .neutered_date = q.neutered_date,
                   .microchip_id = q.microchip_id,
                   .avatar_url = q.avatar_url,
                   .weight_unit = unit,
                   .status = "active",
                   .archived_at = std::nullopt,
                   .notes = q.notes,
                   .created_at = now,
                   .updated_at = now};
  TRY_VOID(repo::pets::insert(conn, pet));
  PetRow stored = TRY(repo::pets::read_back(conn, id));
  return http::Reply::created(
      pet_with_summary_json({std::move(stored), std::nullopt, std::nullopt}));
}

// GET /pets/{id}: the live pet. Reply: PetWithSummary. Errors: NotFound, Database.
Result<http::Reply> get_pet(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  return http::Reply::ok(pet_with_summary_json(TRY(load_pet_with_summary(conn, id.value))));
}

// PATCH /pets/{id}: keep-if-missing name, species, gender, neutered,
// weight_unit, status; the other fields also clear with null. Without an
// archived_at key an archived pet keeps or gets today's UTC date and an active
// one loses it. A final status of archived switches the pet's care schedules
// off in the same transaction.
// Reply: PetWithSummary. Errors: NotFound (first), Validation, Database.
Result<http::Reply> update_pet(const AppState& state, http::Path id,
                               http::Body<UpdatePetRequest> body) {
  auto& q = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());

  auto found = TRY(repo::pets::find_live(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kPetNotFound));
  PetRow pet = std::move(*found);

  if (q.name) {
    std::string name = util::trim_ws(*q.name);
    if (name.empty()) return std::unexpected(AppError::validation("寵物名字不可為空"));
    pet.name = std::move(name);
  }
  if (q.species) {
    TRY_VOID(validate_species(*q.species));
    pet.species = *q.species;
  }
  if (q.gender) {
    TRY_VOID(validate_gender(*q.gender));
    pet.gender = *q.gender;
  }
  if (q.weight_unit) {
    TRY_VOID(validate_weight_unit(*q.weight_unit));
    pet.weight_unit = *q.weight_unit;
  }
  if (q.status) {
    if (*q.status != "active" && *q.status != "archived") {
      return std::unexpected(AppError::validation("狀態必須為 active 或 archived"));
    }
    pet.status = *q.status;
  }

  q.breed.apply_to(pet.breed);
  q.birth_date.apply_to(pet.birth_date);
  q.adoption_date.apply_to(pet.adoption_date);
  q.neutered_date.apply_to(pet.neutered_date);
  q.microchip_id.apply_to(pet.microchip_id);
  q.avatar_url.apply_to(pet.avatar_url);
  q.notes.apply_to(pet.notes);
  if (q.neutered) pet.neutered = *q.neutered ? 1 : 0;

  const bool archived = pet.status == "archived";
  if (!q.archived_at.absent()) {
    pet.archived_at = q.archived_at.as_optional();
  } else if (!archived) {
    pet.archived_at.reset();
  } else if (!pet.archived_at) {
    pet.archived_at = util::format_date(util::today_utc());
  }

  pet.updated_at = db::now_iso_utc();
  TRY_VOID(repo::pets::update(conn, pet));
  if (archived) TRY_VOID(repo::care_schedules::disable_for_pet(conn, pet.id, pet.updated_at));

  auto reply = TRY(load_pet_with_summary(conn, pet.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(pet_with_summary_json(reply));
}

// DELETE /pets/{id}: soft-deletes the live pet and switches its care
// schedules off in one transaction; weights and records stay.
// Reply 204. Errors: NotFound, Database.
Result<http::Reply> delete_pet(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  const std::string now = db::now_iso_utc();
  if (!TRY(repo::pets::soft_delete(conn, id.value, now))) {
    return std::unexpected(AppError::not_found(kPetNotFound));
  }
  TRY_VOID(repo::care_schedules::disable_for_pet(conn, id.value, now));
  TRY_VOID(tx.commit());
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::pets

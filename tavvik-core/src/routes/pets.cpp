#include "tavvik/routes/pets.h"

#include <array>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::pets {
namespace {

constexpr const char* kPetNotFound = "找不到該寵物檔案";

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

using json::nullable;

// The live pet with its summary, or NotFound.
Result<PetWithSummary> load_pet_with_summary(db::Connection& conn, std::string_view id) {
  auto pet = TRY(find_live_pet(conn, id));
  if (!pet) return std::unexpected(AppError::not_found(kPetNotFound));
  return with_summary(conn, std::move(*pet));
}

// Archived pets raise no care reminders.
Result<void> disable_care_schedules(db::Connection& conn, std::string_view pet_id,
                                    const std::string& now) {
  TRY(conn.execute("UPDATE care_schedules SET enabled = 0, updated_at = ?1 WHERE pet_id = ?2", now,
                   pet_id));
  return {};
}

}  // namespace

PetRow PetRow::from_row(const db::Statement& row) {
  PetRow p;
  p.id = row.text("id");
  p.name = row.text("name");
  p.species = row.text("species");
  p.breed = row.opt_text("breed");
  p.gender = row.text("gender");
  p.birth_date = row.opt_text("birth_date");
  p.adoption_date = row.opt_text("adoption_date");
  p.neutered = row.integer("neutered");
  p.neutered_date = row.opt_text("neutered_date");
  p.microchip_id = row.opt_text("microchip_id");
  p.avatar_url = row.opt_text("avatar_url");
  p.weight_unit = row.text("weight_unit");
  p.status = row.text("status");
  p.archived_at = row.opt_text("archived_at");
  p.notes = row.opt_text("notes");
  p.created_at = row.text("created_at");
  p.updated_at = row.text("updated_at");
  return p;
}

json::OJson pet_json(const PetRow& p) {
  json::OJson o = json::OJson::object();
  o["id"] = p.id;
  o["name"] = p.name;
  o["species"] = p.species;
  o["breed"] = nullable(p.breed);
  o["gender"] = p.gender;
  o["birth_date"] = nullable(p.birth_date);
  o["adoption_date"] = nullable(p.adoption_date);
  o["neutered"] = p.neutered;
  o["neutered_date"] = nullable(p.neutered_date);
  o["microchip_id"] = nullable(p.microchip_id);
  o["avatar_url"] = nullable(p.avatar_url);
  o["weight_unit"] = p.weight_unit;
  o["status"] = p.status;
  o["archived_at"] = nullable(p.archived_at);
  o["notes"] = nullable(p.notes);
  o["created_at"] = p.created_at;
  o["updated_at"] = p.updated_at;
  return o;
}

json::OJson pet_with_summary_json(const PetWithSummary& p) {
  json::OJson o = pet_json(p.pet);
  o["latest_weight_kg"] =
      json::nullable(p.latest_weight_kg);
  o["latest_weight_date"] = nullable(p.latest_weight_date);
  return o;
}

Result<std::optional<PetRow>> find_live_pet(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM pets WHERE id = ?1 AND deleted_at IS NULL"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::optional<PetRow>();
  return std::optional<PetRow>(PetRow::from_row(st));
}

Result<PetWithSummary> with_summary(db::Connection& conn, PetRow pet) {
  PetWithSummary out{std::move(pet), std::nullopt, std::nullopt};
  auto st = TRY(conn.prepare(
      "SELECT weight_kg, recorded_at FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC LIMIT 1"));
  st.bind(1, out.pet.id);
  if (TRY(st.step())) {
    out.latest_weight_kg = st.real("weight_kg");
    out.latest_weight_date = st.text("recorded_at");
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
  std::vector<PetRow> rows;
  {
    auto st = TRY(conn.prepare(
        "SELECT * FROM pets WHERE deleted_at IS NULL "
        "ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, created_at ASC, rowid ASC"));
    while (TRY(st.step())) rows.push_back(PetRow::from_row(st));
  }
  json::OJson out = json::OJson::array();
  for (auto& row : rows) {
    out.push_back(pet_with_summary_json(TRY(with_summary(conn, std::move(row)))));
  }
  return http::Reply::ok(out);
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
  TRY(conn.execute(
      "INSERT INTO pets (id, name, species, breed, gender, birth_date, adoption_date, neutered, "
      "neutered_date, microchip_id, avatar_url, weight_unit, status, archived_at, notes, "
      "created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'active', NULL, ?13, ?14, ?14)",
      id, name, q.species, q.breed, gender, q.birth_date, q.adoption_date,
      q.neutered.value_or(false), q.neutered_date, q.microchip_id, q.avatar_url, unit, q.notes,
      now));

  auto st = TRY(conn.prepare("SELECT * FROM pets WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::unexpected(AppError::internal("inserted pet not found"));
  return http::Reply::created(
      pet_with_summary_json({PetRow::from_row(st), std::nullopt, std::nullopt}));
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

  auto found = TRY(find_live_pet(conn, id.value));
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

  auto merge = [](std::optional<std::string>& stored, const json::Field<std::string>& given) {
    if (!given.absent()) stored = given.as_optional();
  };
  merge(pet.breed, q.breed);
  merge(pet.birth_date, q.birth_date);
  merge(pet.adoption_date, q.adoption_date);
  merge(pet.neutered_date, q.neutered_date);
  merge(pet.microchip_id, q.microchip_id);
  merge(pet.avatar_url, q.avatar_url);
  merge(pet.notes, q.notes);
  if (q.neutered) pet.neutered = *q.neutered ? 1 : 0;

  const bool archived = pet.status == "archived";
  if (!q.archived_at.absent()) {
    pet.archived_at = q.archived_at.as_optional();
  } else if (!archived) {
    pet.archived_at.reset();
  } else if (!pet.archived_at) {
    pet.archived_at = util::format_date(util::today_utc());
  }

  const std::string now = db::now_iso_utc();
  TRY(conn.execute(
      "UPDATE pets SET name = ?1, species = ?2, breed = ?3, gender = ?4, birth_date = ?5, "
      "adoption_date = ?6, neutered = ?7, neutered_date = ?8, microchip_id = ?9, avatar_url = ?10, "
      "weight_unit = ?11, status = ?12, archived_at = ?13, notes = ?14, updated_at = ?15 "
      "WHERE id = ?16",
      pet.name, pet.species, pet.breed, pet.gender, pet.birth_date, pet.adoption_date, pet.neutered,
      pet.neutered_date, pet.microchip_id, pet.avatar_url, pet.weight_unit, pet.status,
      pet.archived_at, pet.notes, now, pet.id));
  if (archived) TRY_VOID(disable_care_schedules(conn, pet.id, now));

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
  const auto changed = TRY(conn.execute(
      "UPDATE pets SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now,
      id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kPetNotFound));
  TRY_VOID(disable_care_schedules(conn, id.value, now));
  TRY_VOID(tx.commit());
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::pets

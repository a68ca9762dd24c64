#include "tavvik/routes/health.h"

#include <algorithm>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::health {

namespace {

constexpr const char* kPetNotFound = "找不到該寵物檔案";
constexpr const char* kRecordNotFound = "找不到該醫療紀錄";
constexpr const char* kDateFormat = "日期格式須為 YYYY-MM-DD";
// Dates are only held to their length here; the form is the client's business.
constexpr std::size_t kDateLength = 10;

Result<bool> pet_exists(db::Connection& conn, const std::string& pet_id) {
  auto st = TRY(conn.prepare("SELECT id FROM pets WHERE id = ?1"));
  st.bind(1, pet_id);
  return TRY(st.step());
}

// The read-back of a row this request has just written or found.
Result<HealthRecordRow> load_record(db::Connection& conn, const std::string& id) {
  auto st = TRY(conn.prepare("SELECT * FROM health_records WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) {
    return std::unexpected(AppError::database(DbError{0, 0, "health record row not found"}));
  }
  return HealthRecordRow::from_statement(st);
}

Result<std::optional<HealthRecordRow>> find_record(db::Connection& conn, const std::string& id) {
  auto st = TRY(conn.prepare("SELECT * FROM health_records WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::optional<HealthRecordRow>();
  return std::optional<HealthRecordRow>(HealthRecordRow::from_statement(st));
}

Result<std::string> checked_title(std::string_view title, const char* empty_message) {
  std::string t = util::trim_ws(title);
  if (t.empty()) return std::unexpected(AppError::validation(empty_message));
  return t;
}

Result<std::string> checked_date(std::string_view date) {
  std::string d = util::trim_ws(date);
  if (d.size() != kDateLength) return std::unexpected(AppError::validation(kDateFormat));
  return d;
}

// The expense booked with a record: the amount priced in the base currency.
struct ExpensePlan {
  std::string id;
  std::string currency;
  std::int64_t amount_minor = 0;
  double rate = 1.0;
  std::int64_t base_amount_minor = 0;
};

Result<std::optional<ExpensePlan>> plan_expense(db::Connection& conn,
                                                const CreateHealthRecordRequest& req) {
  if (!req.expense_amount_minor || *req.expense_amount_minor <= 0) {
    return std::optional<ExpensePlan>();
  }
  ExpensePlan plan;
  plan.amount_minor = *req.expense_amount_minor;
  // " usd" is USD; a blank code counts as no code.
  plan.currency = util::to_upper_ascii(util::trim_ws(req.expense_currency.value_or("")));
  if (plan.currency.empty()) plan.currency = "TWD";
  const auto rates = TRY(services::exchange_rates::load_exchange_rates(conn));
  plan.rate = rates.rate_to_base(plan.currency);
  plan.base_amount_minor = util::convert_minor(plan.amount_minor, plan.rate);
  return std::optional<ExpensePlan>(std::move(plan));
}

}  // namespace

Result<void> validate_record_type(std::string_view record_type) {
  if (std::ranges::find(kRecordTypes, record_type) == std::end(kRecordTypes)) {
    return std::unexpected(AppError::validation("無效的醫療紀錄類型"));
  }
  return {};
}

HealthRecordRow HealthRecordRow::from_statement(const db::Statement& st) {
  HealthRecordRow row;
  row.id = st.text("id");
  row.pet_id = st.text("pet_id");
  row.record_type = st.text("record_type");
  row.title = st.text("title");
  row.recorded_at = st.text("recorded_at");
  row.dosage = st.opt_text("dosage");
  row.clinic_name = st.opt_text("clinic_name");
  row.vet_name = st.opt_text("vet_name");
  row.linked_expense_id = st.opt_text("linked_expense_id");
  row.show_on_weight_chart = st.integer("show_on_weight_chart");
  row.attachment_urls = st.text("attachment_urls");
  row.notes = st.opt_text("notes");
  row.created_at = st.text("created_at");
  row.updated_at = st.text("updated_at");
  return row;
}

std::vector<std::string> parse_attachment_urls(std::string_view text) {
  std::vector<std::string> out;
  auto v = json::Json::parse(text.begin(), text.end(), nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

json::OJson health_record_json(const HealthRecordRow& row) {
  const auto opt = [](const auto& v) { return json::nullable(v); };
  json::OJson o = json::OJson::object();
  o["id"] = row.id;
  o["pet_id"] = row.pet_id;
  o["record_type"] = row.record_type;
  o["title"] = row.title;
  o["recorded_at"] = row.recorded_at;
  o["dosage"] = opt(row.dosage);
  o["clinic_name"] = opt(row.clinic_name);
  o["vet_name"] = opt(row.vet_name);
  o["linked_expense_id"] = opt(row.linked_expense_id);
  o["show_on_weight_chart"] = row.show_on_weight_chart != 0;
  o["attachment_urls"] = json::string_list_json(parse_attachment_urls(row.attachment_urls));
  o["notes"] = opt(row.notes);
  o["created_at"] = row.created_at;
  o["updated_at"] = row.updated_at;
  return o;
}

CreateHealthRecordRequest CreateHealthRecordRequest::from_json(json::Reader& r) {
  CreateHealthRecordRequest q;
  q.record_type = r.req_string("record_type");
  q.title = r.req_string("title");
  q.recorded_at = r.req_string("recorded_at");
  q.dosage = r.opt_string("dosage");
  q.clinic_name = r.opt_string("clinic_name");
  q.vet_name = r.opt_string("vet_name");
  q.show_on_weight_chart = r.opt_bool("show_on_weight_chart");
  q.attachment_urls = r.opt_string_list("attachment_urls");
  q.notes = r.opt_string("notes");
  q.expense_amount_minor = r.opt_int("expense_amount_minor");
  q.expense_currency = r.opt_string("expense_currency");
  q.follow_up_date = r.opt_string("follow_up_date");
  q.med_remind_times = r.opt_string_list("med_remind_times");
  return q;
}

UpdateHealthRecordRequest UpdateHealthRecordRequest::from_json(json::Reader& r) {
  UpdateHealthRecordRequest q;
  q.record_type = r.opt_string("record_type");
  q.title = r.opt_string("title");
  q.recorded_at = r.opt_string("recorded_at");
  q.dosage = r.field_string("dosage");
  q.clinic_name = r.field_string("clinic_name");
  q.vet_name = r.field_string("vet_name");
  q.show_on_weight_chart = r.opt_bool("show_on_weight_chart");
  q.attachment_urls = r.opt_string_list("attachment_urls");
  q.notes = r.field_string("notes");
  return q;
}

// GET /pets/{id}/health-records
// The pet's live records, newest date first (then newest created); the pet is
// not looked up, so an unknown id gives []. Reply: [HealthRecordDto].
// Errors: Database.
Result<http::Reply> list_health_records(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  {
    auto st =
        TRY(conn.prepare("SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL "
                         "ORDER BY recorded_at DESC, created_at DESC"));
    st.bind(1, pet_id.value);
    while (TRY(st.step())) out.push_back(health_record_json(HealthRecordRow::from_statement(st)));
  }
  return http::Reply::ok(out);
}

// POST /pets/{id}/health-records
// Body: CreateHealthRecordRequest. Also books, in the same transaction, a paid
// medical expense (expense_amount_minor > 0, currency default TWD), a one-time
// follow-up reminder (follow_up_date of 10 bytes after trimming) and a daily
// medication schedule (non-empty med_remind_times).
// Reply: 201, the stored HealthRecordDto.
// Errors: NotFound (pet), Validation (type, title, date), Database.
Result<http::Reply> create_health_record(const AppState& state, http::Path pet_id,
                                         http::Body<CreateHealthRecordRequest> body) {
  const auto& req = body.value;
  auto conn = TRY(state.db->acquire());
  if (!TRY(pet_exists(conn, pet_id.value))) {
    return std::unexpected(AppError::not_found(kPetNotFound));
  }
  TRY_VOID(validate_record_type(req.record_type));
  const std::string title = TRY(checked_title(req.title, "請輸入醫療紀錄標題"));
  const std::string recorded_at = TRY(checked_date(req.recorded_at));

  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  const std::int64_t show_on_chart = req.show_on_weight_chart.value_or(true) ? 1 : 0;
  const std::string attachments =
      json::string_list_to_text(req.attachment_urls.value_or(std::vector<std::string>{}));

  std::optional<ExpensePlan> expense = TRY(plan_expense(conn, req));
  if (expense) expense->id = db::new_ulid();

  std::optional<std::string> follow_up;
  if (req.follow_up_date) {
    std::string d = util::trim_ws(*req.follow_up_date);
    if (d.size() == kDateLength) follow_up = std::move(d);
  }

  // The record and everything booked with it land together or not at all.
  auto tx = TRY(conn.begin_immediate());
  if (expense) {
    TRY(conn.execute(
        "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, quantity, "
        "currency, original_amount_minor, discount_amount_minor, net_amount_minor, "
        "exchange_rate_to_base, base_net_amount_minor, vendor, notes, created_at, updated_at) "
        "VALUES (?1, ?2, 'paid', ?3, 'medical', ?4, 1, ?5, ?6, 0, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
        expense->id, pet_id.value, recorded_at, title, expense->currency, expense->amount_minor,
        expense->rate, expense->base_amount_minor, req.clinic_name, req.notes, now));
  }
  std::optional<std::string> linked_expense;
  if (expense) linked_expense = expense->id;
  TRY(conn.execute(
      "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, dosage, "
      "clinic_name, vet_name, linked_expense_id, show_on_weight_chart, attachment_urls, notes, "
      "created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
      id, pet_id.value, req.record_type, title, recorded_at, req.dosage, req.clinic_name,
      req.vet_name, linked_expense, show_on_chart, attachments, req.notes, now));
  if (follow_up) {
    // remind_times_json keeps its column default.
    TRY(conn.execute(
        "INSERT INTO care_schedules (id, pet_id, title, category, recurrence_mode, interval_days, "
        "last_completed_at, next_due_date, remind_before_days, remind_time, linked_inventory_id, "
        "consume_quantity, sync_to_health_record, schedule_version, enabled, notes, created_at, "
        "updated_at, is_one_time) "
        "VALUES (?1, ?2, ?3, 'other', 'fixed', 1, NULL, ?4, 1, '09:00', NULL, 0, 0, 1, 1, ?5, "
        "?6, ?6, 1)",
        db::new_ulid(), pet_id.value, "回診提醒：" + title, *follow_up, req.clinic_name, now));
  }
  if (req.med_remind_times && !req.med_remind_times->empty()) {
    const auto& times = *req.med_remind_times;
    TRY(conn.execute(
        "INSERT INTO care_schedules (id, pet_id, title, category, recurrence_mode, interval_days, "
        "last_completed_at, next_due_date, remind_before_days, remind_time, linked_inventory_id, "
        "consume_quantity, sync_to_health_record, schedule_version, enabled, notes, created_at, "
        "updated_at, is_one_time, remind_times_json) "
        "VALUES (?1, ?2, ?3, 'medication', 'dynamic', 1, NULL, ?4, 0, ?5, NULL, 0, 0, 1, 1, ?6, "
        "?7, ?7, 0, ?8)",
        db::new_ulid(), pet_id.value, "餵藥：" + title, recorded_at, times.front(), req.dosage, now,
        json::string_list_to_text(times)));
  }
  const HealthRecordRow row = TRY(load_record(conn, id));
  TRY_VOID(tx.commit());
  return http::Reply::created(health_record_json(row));
}

// PATCH /health-records/{id}
// Body: UpdateHealthRecordRequest (every key optional). Found by id alone, so a
// deleted record is rewritten but stays deleted. Never touches the expense or
// schedules booked with the record. Reply: the stored HealthRecordDto.
// Errors: NotFound, Validation (type, title, date), Database.
Result<http::Reply> update_health_record(const AppState& state, http::Path id,
                                         http::Body<UpdateHealthRecordRequest> body) {
  const auto& req = body.value;
  auto conn = TRY(state.db->acquire());
  // Read, merge and write as one step, so a concurrent edit is never undone.
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(find_record(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kRecordNotFound));
  HealthRecordRow row = std::move(*found);

  if (req.record_type) {
    TRY_VOID(validate_record_type(*req.record_type));
    row.record_type = *req.record_type;
  }
  if (req.title) row.title = TRY(checked_title(*req.title, "醫療紀錄標題不可為空"));
  if (req.recorded_at) row.recorded_at = TRY(checked_date(*req.recorded_at));
  if (!req.dosage.absent()) row.dosage = req.dosage.as_optional();
  if (!req.clinic_name.absent()) row.clinic_name = req.clinic_name.as_optional();
  if (!req.vet_name.absent()) row.vet_name = req.vet_name.as_optional();
  if (req.show_on_weight_chart) row.show_on_weight_chart = *req.show_on_weight_chart ? 1 : 0;
  if (req.attachment_urls) row.attachment_urls = json::string_list_to_text(*req.attachment_urls);
  if (!req.notes.absent()) row.notes = req.notes.as_optional();

  TRY(conn.execute(
      "UPDATE health_records SET record_type = ?1, title = ?2, recorded_at = ?3, dosage = ?4, "
      "clinic_name = ?5, vet_name = ?6, show_on_weight_chart = ?7, attachment_urls = ?8, "
      "notes = ?9, updated_at = ?10 WHERE id = ?11",
      row.record_type, row.title, row.recorded_at, row.dosage, row.clinic_name, row.vet_name,
      row.show_on_weight_chart, row.attachment_urls, row.notes, db::now_iso_utc(), row.id));
  const HealthRecordRow stored = TRY(load_record(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(health_record_json(stored));
}

// DELETE /health-records/{id}
// Soft delete of a live record; the linked expense and schedules stay.
// Reply: 204. Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_health_record(const AppState& state, http::Path id) {
  const auto changed =
      TRY(state.db->execute("UPDATE health_records SET deleted_at = ?1, updated_at = ?1 "
                            "WHERE id = ?2 AND deleted_at IS NULL",
                            db::now_iso_utc(), id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kRecordNotFound));
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::health

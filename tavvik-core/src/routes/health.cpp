#include "routes/health.h"

#include <algorithm>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/services/exchange_rates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/care_schedules.h"
#include "repo/common.h"
#include "repo/expenses.h"

namespace tavvik::routes::health {

namespace {

constexpr const char* kRecordNotFound = "找不到該醫療紀錄";
constexpr const char* kDateFormat = "日期格式須為 YYYY-MM-DD";
// Dates are only held to their length here; the form is the client's business.
constexpr std::size_t kDateLength = 10;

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

// A reminder booked with a record: daily, enabled, version 1, taking no
// stock; the caller sets what differs.
repo::care_schedules::CareScheduleRow booked_reminder(const std::string& pet_id, std::string title,
                                                      const std::string& now) {
  repo::care_schedules::CareScheduleRow row;
  row.id = db::new_ulid();
  row.pet_id = pet_id;
  row.title = std::move(title);
  row.interval_days = 1;
  row.remind_before_days = 1;
  row.consume_quantity = 0;
  row.sync_to_health_record = 0;
  row.schedule_version = 1;
  row.enabled = 1;
  row.is_one_time = 0;
  row.created_at = now;
  row.updated_at = now;
  return row;
}

}  // namespace

Result<void> validate_record_type(std::string_view record_type) {
  if (std::ranges::find(kRecordTypes, record_type) == std::end(kRecordTypes)) {
    return std::unexpected(AppError::validation("無效的醫療紀錄類型"));
  }
  return {};
}

std::vector<std::string> parse_attachment_urls(std::string_view text) {
  std::vector<std::string> out;
  if (text == "[]") return out;  // most records: no parse
  auto v = json::Json::parse(text.begin(), text.end(), nullptr, false);
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

namespace {

// The attachment list of a record; most have none, and those share one
// empty list instead of building one per row.
const json::OJson& attachments_json(std::string_view text, json::OJson& built) {
  static const json::OJson kNone = json::OJson::array();
  auto urls = parse_attachment_urls(text);
  if (urls.empty()) return kNone;
  built = json::string_list_json(urls);
  return built;
}

// The members of a record in reply order, for the single-row builder and the
// list writer.
template <typename Out>
Out& health_record_members(Out& o, const HealthRecordRow& row) {
  json::OJson built;
  return o.add("id", row.id)
      .add("pet_id", row.pet_id)
      .add("record_type", row.record_type)
      .add("title", row.title)
      .add("recorded_at", row.recorded_at)
      .add("dosage", row.dosage)
      .add("clinic_name", row.clinic_name)
      .add("vet_name", row.vet_name)
      .add("linked_expense_id", row.linked_expense_id)
      .add("show_on_weight_chart", row.show_on_weight_chart != 0)
      .add("attachment_urls", attachments_json(row.attachment_urls, built))
      .add("notes", row.notes)
      .add("created_at", row.created_at)
      .add("updated_at", row.updated_at);
}

}  // namespace

json::OJson health_record_json(const HealthRecordRow& row) {
  json::ObjectBuilder out(14);
  return health_record_members(out, row).done();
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
  json::ObjectListWriter out;
  TRY_VOID(repo::health_records::for_each_live_for_pet(
      conn, pet_id.value,
      [&](const HealthRecordRow& row) { health_record_members(out.next(), row); }));
  return http::Reply::bytes("application/json", out.done());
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
  TRY_VOID(repo::require_pet_row(conn, pet_id.value));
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
  std::optional<std::string> linked_expense;
  if (expense) {
    TRY_VOID(repo::expenses::insert(conn, {.id = expense->id,
                                           .pet_id = pet_id.value,
                                           .status = "paid",
                                           .expense_date = recorded_at,
                                           .category = "medical",
                                           .item_name = title,
                                           .quantity = 1.0,
                                           .currency = expense->currency,
                                           .original_amount_minor = expense->amount_minor,
                                           .discount_amount_minor = 0,
                                           .net_amount_minor = expense->amount_minor,
                                           .exchange_rate_to_base = expense->rate,
                                           .base_net_amount_minor = expense->base_amount_minor,
                                           .vendor = req.clinic_name,
                                           .discount_note = std::nullopt,
                                           .notes = req.notes,
                                           .created_at = now,
                                           .updated_at = now}));
    linked_expense = expense->id;
  }
  TRY_VOID(repo::health_records::insert(conn, {.id = id,
                                               .pet_id = pet_id.value,
                                               .record_type = req.record_type,
                                               .title = title,
                                               .recorded_at = recorded_at,
                                               .dosage = req.dosage,
                                               .clinic_name = req.clinic_name,
                                               .vet_name = req.vet_name,
                                               .linked_expense_id = linked_expense,
                                               .show_on_weight_chart = show_on_chart,
                                               .attachment_urls = attachments,
                                               .notes = req.notes,
                                               .created_at = now,
                                               .updated_at = now}));
  if (follow_up) {
    auto reminder = booked_reminder(pet_id.value, "回診提醒：" + title, now);
    reminder.category = "other";
    reminder.recurrence_mode = "fixed";
    reminder.next_due_date = *follow_up;
    reminder.remind_time = "09:00";
    reminder.is_one_time = 1;
    reminder.remind_times_json = repo::care_schedules::kDefaultRemindTimesJson;
    reminder.notes = req.clinic_name;
    TRY_VOID(repo::care_schedules::insert(conn, reminder));
  }
  if (req.med_remind_times && !req.med_remind_times->empty()) {
    const auto& times = *req.med_remind_times;
    auto reminder = booked_reminder(pet_id.value, "餵藥：" + title, now);
    reminder.category = "medication";
    reminder.recurrence_mode = "dynamic";
    reminder.next_due_date = recorded_at;
    reminder.remind_before_days = 0;
    reminder.remind_time = times.front();
    reminder.remind_times_json = json::string_list_to_text(times);
    reminder.notes = req.dosage;
    TRY_VOID(repo::care_schedules::insert(conn, reminder));
  }
  const HealthRecordRow row = TRY(repo::health_records::read_back(conn, id));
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
  auto found = TRY(repo::health_records::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kRecordNotFound));
  HealthRecordRow row = std::move(*found);

  if (req.record_type) {
    TRY_VOID(validate_record_type(*req.record_type));
    row.record_type = *req.record_type;
  }
  if (req.title) row.title = TRY(checked_title(*req.title, "醫療紀錄標題不可為空"));
  if (req.recorded_at) row.recorded_at = TRY(checked_date(*req.recorded_at));
  req.dosage.apply_to(row.dosage);
  req.clinic_name.apply_to(row.clinic_name);
  req.vet_name.apply_to(row.vet_name);
  if (req.show_on_weight_chart) row.show_on_weight_chart = *req.show_on_weight_chart ? 1 : 0;
  if (req.attachment_urls) row.attachment_urls = json::string_list_to_text(*req.attachment_urls);
  req.notes.apply_to(row.notes);

  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::health_records::update(conn, row));
  const HealthRecordRow stored = TRY(repo::health_records::read_back(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(health_record_json(stored));
}

// DELETE /health-records/{id}
// Soft delete of a live record; the linked expense and schedules stay.
// Reply: 204. Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_health_record(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::health_records::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kRecordNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::health

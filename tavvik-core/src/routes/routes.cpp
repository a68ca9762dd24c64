// The one route table of the API under /api/v1: method, path, handler.
// A path is listed only once its handler exists; unlisted paths answer 404.

#include "tavvik/http/router.h"

#include "routes/backup.h"
#include "routes/calendar_diary.h"
#include "routes/clinics_docs.h"
#include "routes/daily_health.h"
#include "routes/daily_health_logs.h"
#include "routes/diet_wiki.h"
#include "routes/finance.h"
#include "routes/finance_compare.h"
#include "routes/finance_rates.h"
#include "routes/finance_recurring.h"
#include "routes/growth_alerts.h"
#include "routes/growth_card.h"
#include "routes/health.h"
#include "routes/inventory.h"
#include "routes/pets.h"
#include "routes/schedules.h"
#include "routes/sync.h"
#include "routes/system.h"
#include "routes/uploads.h"
#include "routes/weights.h"

namespace tavvik::http {

// Returns a vector built fresh on each call, so the caller owns it and may extend or reorder it.
// Each entry pairs a method and a relative path with a handler that http::handler makes from a
// route function. Entries that give only these three fields keep the Route defaults for body limit
// and write handling.
std::vector<Route> api_routes() {
  using M = Method;
  // Entries are grouped by feature, not by path. Each method-and-path pair occurs once, and no
  // literal path shares a method with an {id} pattern of the same shape. For example, GET
  // /expenses/stats has no GET /expenses/{id} beside it, and POST /recurring-expenses/process-due
  // has no POST /recurring-expenses/{id}. Adding such a pair would leave the router to choose
  // between them. Four entries add a body limit and Writes::Elsewhere: uploads and LAN start and
  // stop use kBodyLimit, and the backup import uses routes::backup::kImportBodyLimit.
  std::vector<Route> routes = {
      // System, settings and uploads
      {M::Get, "/system/info", http::handler(routes::system::get_system_info)},
      {M::Get, "/system/update-check", http::handler(routes::system::check_app_update)},
      {M::Get, "/settings", http::handler(routes::system::get_settings)},
      {M::Patch, "/settings", http::handler(routes::system::patch_settings)},
      {M::Post, "/uploads", http::handler(routes::uploads::upload_file), kBodyLimit,
       Writes::Elsewhere},
      {M::Get, "/files/{filename}", http::handler(routes::uploads::serve_file)},

      // Pets, weights and weight alerts
      {M::Get, "/pets", http::handler(routes::pets::list_pets)},
      {M::Post, "/pets", http::handler(routes::pets::create_pet)},
      {M::Get, "/pets/{id}", http::handler(routes::pets::get_pet)},
      {M::Patch, "/pets/{id}", http::handler(routes::pets::update_pet)},
      {M::Delete, "/pets/{id}", http::handler(routes::pets::delete_pet)},
      {M::Get, "/pets/{id}/weights", http::handler(routes::weights::list_weights)},
      {M::Post, "/pets/{id}/weights", http::handler(routes::weights::create_weight)},
      {M::Patch, "/weights/{id}", http::handler(routes::weights::update_weight)},
      {M::Delete, "/weights/{id}", http::handler(routes::weights::delete_weight)},
      {M::Get, "/pets/{id}/weight-alerts", http::handler(routes::growth::list_weight_alerts)},
      {M::Post, "/pets/{id}/weight-alerts", http::handler(routes::growth::create_weight_alert)},
      {M::Patch, "/weight-alerts/{id}", http::handler(routes::growth::update_weight_alert)},
      {M::Delete, "/weight-alerts/{id}", http::handler(routes::growth::delete_weight_alert)},
      {M::Post, "/weight-alerts/{id}/reset", http::handler(routes::growth::reset_weight_alert)},

      // Health records, daily health, growth chart and vet card
      {M::Get, "/pets/{id}/health-records", http::handler(routes::health::list_health_records)},
      {M::Post, "/pets/{id}/health-records", http::handler(routes::health::create_health_record)},
      {M::Patch, "/health-records/{id}", http::handler(routes::health::update_health_record)},
      {M::Delete, "/health-records/{id}", http::handler(routes::health::delete_health_record)},
      {M::Get, "/pets/{id}/intakes", http::handler(routes::daily_health::list_intakes)},
      {M::Post, "/pets/{id}/intakes", http::handler(routes::daily_health::create_intake)},
      {M::Delete, "/intakes/{id}", http::handler(routes::daily_health::delete_intake)},
      {M::Get, "/pets/{id}/daily-summary", http::handler(routes::daily_health::get_daily_summary)},
      {M::Get, "/pets/{id}/symptoms", http::handler(routes::daily_health::list_symptoms)},
      {M::Post, "/pets/{id}/symptoms", http::handler(routes::daily_health::create_symptom)},
      {M::Delete, "/symptoms/{id}", http::handler(routes::daily_health::delete_symptom)},
      {M::Get, "/pets/{id}/lab-results", http::handler(routes::daily_health::list_lab_results)},
      {M::Post, "/pets/{id}/lab-results", http::handler(routes::daily_health::create_lab_result)},
      {M::Patch, "/lab-results/{id}", http::handler(routes::daily_health::update_lab_result)},
      {M::Delete, "/lab-results/{id}", http::handler(routes::daily_health::delete_lab_result)},
      {M::Get, "/pets/{id}/export/weights.csv",
       http::handler(routes::daily_health::export_weights_csv)},
      {M::Get, "/pets/{id}/export/labs.csv", http::handler(routes::daily_health::export_labs_csv)},
      {M::Get, "/pets/{id}/export/intakes.csv",
       http::handler(routes::daily_health::export_intakes_csv)},
      {M::Get, "/pets/{id}/growth-chart", http::handler(routes::growth::get_growth_chart)},
      {M::Get, "/pets/{id}/vet-card", http::handler(routes::growth::get_vet_card)},

      // Care schedules, reminders and inventory
      {M::Get, "/schedules", http::handler(routes::schedules::list_schedules)},
      {M::Post, "/schedules", http::handler(routes::schedules::create_schedule)},
      {M::Patch, "/schedules/{id}", http::handler(routes::schedules::update_schedule)},
      {M::Delete, "/schedules/{id}", http::handler(routes::schedules::delete_schedule)},
      {M::Post, "/schedules/{id}/complete",
       http::handler(routes::schedules::post_complete_schedule)},
      {M::Post, "/schedules/{id}/snooze", http::handler(routes::schedules::post_snooze_schedule)},
      {M::Get, "/care-logs", http::handler(routes::schedules::list_care_logs)},
      {M::Delete, "/care-logs/{id}", http::handler(routes::schedules::delete_care_log)},
      {M::Post, "/care-logs/{id}/undo", http::handler(routes::schedules::post_undo_care_log)},
      {M::Post, "/notifications/scan-due",
       http::handler(routes::schedules::post_scan_due_notifications)},
      {M::Get, "/inventory", http::handler(routes::inventory::list_inventory)},
      {M::Post, "/inventory", http::handler(routes::inventory::create_inventory)},
      {M::Patch, "/inventory/{id}", http::handler(routes::inventory::update_inventory)},
      {M::Delete, "/inventory/{id}", http::handler(routes::inventory::delete_inventory)},

      // Expenses, price comparisons and exchange rates
      {M::Get, "/expenses", http::handler(routes::finance::list_expenses)},
      {M::Post, "/expenses", http::handler(routes::finance::create_expense)},
      {M::Get, "/expenses/stats", http::handler(routes::finance::get_expense_stats)},
      {M::Patch, "/expenses/{id}", http::handler(routes::finance::update_expense)},
      {M::Delete, "/expenses/{id}", http::handler(routes::finance::delete_expense)},
      {M::Post, "/expenses/{id}/mark-paid", http::handler(routes::finance::mark_expense_paid)},
      {M::Get, "/export/expenses.csv", http::handler(routes::finance::export_expenses_csv)},
      {M::Get, "/recurring-expenses", http::handler(routes::finance::list_recurring_expenses)},
      {M::Post, "/recurring-expenses", http::handler(routes::finance::create_recurring_expense)},
      {M::Delete, "/recurring-expenses/{id}",
       http::handler(routes::finance::delete_recurring_expense)},
      {M::Post, "/recurring-expenses/process-due",
       http::handler(routes::finance::process_due_recurring_expenses)},
      {M::Post, "/recurring-expenses/{id}/record-now",
       http::handler(routes::finance::record_recurring_expense_now)},
      {M::Get, "/price-comparisons", http::handler(routes::finance::list_price_comparisons)},
      {M::Post, "/price-comparisons", http::handler(routes::finance::create_price_comparison)},
      {M::Patch, "/price-comparisons/{id}",
       http::handler(routes::finance::update_price_comparison)},
      {M::Delete, "/price-comparisons/{id}",
       http::handler(routes::finance::delete_price_comparison)},
      {M::Get, "/settings/exchange-rates",
       http::handler(routes::finance::get_exchange_rates_route)},
      {M::Post, "/settings/exchange-rates/refresh",
       http::handler(routes::finance::post_refresh_exchange_rates)},
      {M::Patch, "/settings/exchange-rates/override",
       http::handler(routes::finance::patch_override_exchange_rate)},

      // Calendar, photo diary, diet wiki, clinics and documents
      {M::Get, "/calendar", http::handler(routes::calendar_diary::get_calendar_events)},
      {M::Get, "/diary", http::handler(routes::calendar_diary::list_diary_entries)},
      {M::Post, "/diary", http::handler(routes::calendar_diary::create_diary_entry)},
      {M::Patch, "/diary/{id}", http::handler(routes::calendar_diary::update_diary_entry)},
      {M::Delete, "/diary/{id}", http::handler(routes::calendar_diary::delete_diary_entry)},
      {M::Get, "/foods", http::handler(routes::diet_wiki::list_foods)},
      {M::Post, "/foods", http::handler(routes::diet_wiki::create_food)},
      {M::Patch, "/foods/{id}", http::handler(routes::diet_wiki::update_food)},
      {M::Delete, "/foods/{id}", http::handler(routes::diet_wiki::delete_food)},
      {M::Get, "/food-matrix", http::handler(routes::diet_wiki::get_food_matrix)},
      {M::Get, "/pets/{id}/food-reviews", http::handler(routes::diet_wiki::list_pet_food_reviews)},
      {M::Put, "/pets/{id}/food-reviews", http::handler(routes::diet_wiki::upsert_pet_food_review)},
      {M::Get, "/wiki", http::handler(routes::diet_wiki::list_wiki)},
      {M::Post, "/wiki", http::handler(routes::diet_wiki::create_wiki)},
      {M::Patch, "/wiki/{id}", http::handler(routes::diet_wiki::update_wiki)},
      {M::Delete, "/wiki/{id}", http::handler(routes::diet_wiki::delete_wiki)},
      {M::Get, "/vet-clinics", http::handler(routes::clinics_docs::list_vet_clinics)},
      {M::Post, "/vet-clinics", http::handler(routes::clinics_docs::create_vet_clinic)},
      {M::Delete, "/vet-clinics/{id}", http::handler(routes::clinics_docs::delete_vet_clinic)},
      {M::Get, "/documents", http::handler(routes::clinics_docs::list_documents)},
      {M::Post, "/documents", http::handler(routes::clinics_docs::create_document)},
      {M::Delete, "/documents/{id}", http::handler(routes::clinics_docs::delete_document)},

      // Backup and LAN sync
      {M::Get, "/backup/export", http::handler(routes::backup::get_export_backup)},
      // Takes the write lock itself: it must not wait for an import to end.
      {M::Post, "/backup/import", http::handler(routes::backup::post_import_backup),
       routes::backup::kImportBodyLimit, Writes::Elsewhere},
      {M::Get, "/backup/reminder-status",
       http::handler(routes::backup::get_backup_reminder_status)},
      {M::Post, "/backup/reminder-config",
       http::handler(routes::backup::post_backup_reminder_config)},
      {M::Get, "/sync/lan/status", http::handler(routes::sync::get_lan_status)},
      {M::Post, "/sync/lan/start", http::handler(routes::sync::post_lan_start), kBodyLimit,
       Writes::Elsewhere},
      {M::Post, "/sync/lan/stop", http::handler(routes::sync::post_lan_stop), kBodyLimit,
       Writes::Elsewhere},
  };
  (void)sizeof(M);
  // Returned by value, so no table is kept between calls.
  return routes;
}

}  // namespace tavvik::http

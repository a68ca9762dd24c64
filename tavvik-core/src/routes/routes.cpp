// The one route table of the API under /api/v1: method, path, handler.
// A path is listed only once its handler exists; unlisted paths answer 404.

#include "tavvik/http/router.h"
#include "tavvik/routes/calendar_diary.h"
#include "tavvik/routes/finance.h"

namespace tavvik::http {

std::vector<Route> api_routes() {
  using M = Method;
  std::vector<Route> routes = {
      // System, settings and uploads

      // Pets, weights and weight alerts

      // Health records, daily health, growth chart and vet card

      // Care schedules, reminders and inventory

      // Expenses, price comparisons and exchange rates
      {M::Get, "/expenses", http::handler(routes::finance::list_expenses)},
      {M::Post, "/expenses", http::handler(routes::finance::create_expense)},
      {M::Get, "/expenses/stats", http::handler(routes::finance::get_expense_stats)},
      {M::Patch, "/expenses/{id}", http::handler(routes::finance::update_expense)},
      {M::Delete, "/expenses/{id}", http::handler(routes::finance::delete_expense)},
      {M::Post, "/expenses/{id}/mark-paid", http::handler(routes::finance::mark_expense_paid)},
      {M::Get, "/export/expenses.csv", http::handler(routes::finance::export_expenses_csv)},

      // Calendar, photo diary, diet wiki, clinics and documents
      {M::Get, "/calendar", http::handler(routes::calendar_diary::get_calendar_events)},
      {M::Get, "/diary", http::handler(routes::calendar_diary::list_diary_entries)},
      {M::Post, "/diary", http::handler(routes::calendar_diary::create_diary_entry)},
      {M::Patch, "/diary/{id}", http::handler(routes::calendar_diary::update_diary_entry)},
      {M::Delete, "/diary/{id}", http::handler(routes::calendar_diary::delete_diary_entry)},

      // Backup and LAN sync
  };
  (void)sizeof(M);
  return routes;
}

}  // namespace tavvik::http

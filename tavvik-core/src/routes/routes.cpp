// The one route table of the API under /api/v1: method, path, handler.
// A path is listed only once its handler exists; unlisted paths answer 404.

#include "tavvik/http/router.h"
#include "tavvik/routes/calendar_diary.h"
#include "tavvik/routes/daily_health.h"
#include "tavvik/routes/health.h"

namespace tavvik::http {

std::vector<Route> api_routes() {
  using M = Method;
  std::vector<Route> routes = {
      // System, settings and uploads

      // Pets, weights and weight alerts

      // Health records, daily health, growth chart and vet card
      {M::Get, "/pets/{id}/health-records", http::handler(routes::health::list_health_records)},
      {M::Post, "/pets/{id}/health-records", http::handler(routes::health::create_health_record)},
      {M::Patch, "/health-records/{id}", http::handler(routes::health::update_health_record)},
      {M::Delete, "/health-records/{id}", http::handler(routes::health::delete_health_record)},
      {M::Get, "/pets/{id}/intakes", http::handler(routes::daily_health::list_intakes)},
      {M::Post, "/pets/{id}/intakes", http::handler(routes::daily_health::create_intake)},
      {M::Delete, "/intakes/{id}", http::handler(routes::daily_health::delete_intake)},

      // Care schedules, reminders and inventory

      // Expenses, price comparisons and exchange rates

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

// The one route table of the API under /api/v1: method, path, handler.
// A path is listed only once its handler exists; unlisted paths answer 404.

#include "tavvik/http/router.h"
#include "tavvik/routes/system.h"
#include "tavvik/routes/uploads.h"

namespace tavvik::http {

std::vector<Route> api_routes() {
  using M = Method;
  std::vector<Route> routes = {
      // System, settings and uploads
      {M::Get, "/system/info", http::handler(routes::system::get_system_info)},
      {M::Get, "/system/update-check", http::handler(routes::system::check_app_update)},
      {M::Get, "/settings", http::handler(routes::system::get_settings)},
      {M::Patch, "/settings", http::handler(routes::system::patch_settings)},
      {M::Post, "/uploads", http::handler(routes::uploads::upload_file)},
      {M::Get, "/files/{filename}", http::handler(routes::uploads::serve_file)},

      // Pets, weights and weight alerts

      // Health records, daily health, growth chart and vet card

      // Care schedules, reminders and inventory

      // Expenses, price comparisons and exchange rates

      // Calendar, photo diary, diet wiki, clinics and documents

      // Backup and LAN sync
  };
  (void)sizeof(M);
  return routes;
}

}  // namespace tavvik::http

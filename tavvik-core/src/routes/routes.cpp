// The one route table of the API under /api/v1: method, path, handler.
// A path is listed only once its handler exists; unlisted paths answer 404.

#include "tavvik/http/router.h"

namespace tavvik::http {

std::vector<Route> api_routes() {
  using M = Method;
  std::vector<Route> routes = {
      // System, settings and uploads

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

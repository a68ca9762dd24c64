#pragma once
// The household's consumables: stock on hand, unit, low-stock threshold.

#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/inventory.h"

namespace tavvik::routes::inventory {

inline constexpr std::string_view kCategories[] = {"medicine", "food", "litter", "care", "other"};

// Exact, case-sensitive match against kCategories; else Validation.
Result<void> validate_category(std::string_view category);

using repo::inventory::InventoryItemRow;

json::OJson inventory_item_json(const InventoryItemRow& row);

struct CreateInventoryRequest {
  std::string name;
  std::string category;
  double quantity = 0;
  std::string unit;
  std::optional<double> low_stock_threshold;
  std::optional<std::string> expiry_date;
  std::optional<std::string> notes;
  static CreateInventoryRequest from_json(json::Reader& r);
};

// Absent and null keep the stored value, except expiry_date and notes,
// which null clears. quantity_delta moves the stored stock instead of
// setting it; it cannot come with quantity.
struct UpdateInventoryRequest {
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<double> quantity;
  std::optional<double> quantity_delta;
  std::optional<std::string> unit;
  std::optional<double> low_stock_threshold;
  json::Field<std::string> expiry_date;
  json::Field<std::string> notes;
  static UpdateInventoryRequest from_json(json::Reader& r);
};

Result<http::Reply> list_inventory(const AppState& state);
Result<http::Reply> create_inventory(const AppState& state,
                                     http::Body<CreateInventoryRequest> body);
Result<http::Reply> update_inventory(const AppState& state, http::Path id,
                                     http::Body<UpdateInventoryRequest> body);
Result<http::Reply> delete_inventory(const AppState& state, http::Path id);

}  // namespace tavvik::routes::inventory

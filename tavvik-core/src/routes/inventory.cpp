#include "routes/inventory.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "repo/inventory.h"
#include "services/care.h"

namespace tavvik::routes::inventory {

namespace {

constexpr const char* kNotFound = "找不到該庫存品項";

using json::nullable;

}  // namespace

Result<void> validate_category(std::string_view category) {
  if (std::ranges::find(kCategories, category) == std::end(kCategories)) {
    return std::unexpected(AppError::validation("無效的庫存分類"));
  }
  return {};
}

json::OJson inventory_item_json(const InventoryItemRow& i) {
  return json::ObjectBuilder(10)
      .add("id", i.id)
      .add("name", i.name)
      .add("category", i.category)
      .add("quantity", i.quantity)
      .add("unit", i.unit)
      .add("low_stock_threshold", i.low_stock_threshold)
      .add("expiry_date", nullable(i.expiry_date))
      .add("notes", nullable(i.notes))
      .add("created_at", i.created_at)
      .add("updated_at", i.updated_at)
      .done();
}

CreateInventoryRequest CreateInventoryRequest::from_json(json::Reader& r) {
  CreateInventoryRequest q;
  q.name = r.req_string("name");
  q.category = r.req_string("category");
  q.quantity = r.req_double("quantity");
  q.unit = r.req_string("unit");
  q.low_stock_threshold = r.opt_double("low_stock_threshold");
  q.expiry_date = r.opt_string("expiry_date");
  q.notes = r.opt_string("notes");
  return q;
}

UpdateInventoryRequest UpdateInventoryRequest::from_json(json::Reader& r) {
  UpdateInventoryRequest q;
  q.name = r.opt_string("name");
  q.category = r.opt_string("category");
  q.quantity = r.opt_double("quantity");
  q.quantity_delta = r.opt_double("quantity_delta");
  q.unit = r.opt_string("unit");
  q.low_stock_threshold = r.opt_double("low_stock_threshold");
  q.expiry_date = r.field_string("expiry_date");
  q.notes = r.field_string("notes");
  return q;
}

// GET /inventory
// Live items, low ones (quantity <= threshold) first, each group newest
// update first. Reply: [InventoryItemRow]. Errors: Database.
Result<http::Reply> list_inventory(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  const auto rows = TRY(repo::inventory::list_live(conn));
  json::OJson out = json::OJson::array();
  for (const auto& row : rows) out.push_back(inventory_item_json(row));
  return http::Reply::ok(out);
}

// POST /inventory
// Body: CreateInventoryRequest. Name and unit trimmed; negative quantity and
// threshold stored as 0; threshold default 1. Reply: 201, InventoryItemRow.
// Errors: Validation (name, category, unit), Database.
Result<http::Reply> create_inventory(const AppState& state,
                                     http::Body<CreateInventoryRequest> body) {
  const auto& req = body.value;
  const std::string name = util::trim_ws(req.name);
  if (name.empty()) return std::unexpected(AppError::validation("請輸入庫存品項名稱"));
  TRY_VOID(validate_category(req.category));
  const std::string unit = util::trim_ws(req.unit);
  if (unit.empty()) {
    return std::unexpected(AppError::validation("請輸入庫存單位（例如：管、顆、包、罐）"));
  }
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  const double quantity = std::max(req.quantity, 0.0);
  const double threshold = std::max(req.low_stock_threshold.value_or(1.0), 0.0);

  auto conn = TRY(state.db->acquire());
  TRY_VOID(repo::inventory::insert(conn, {.id = id,
                                          .name = name,
                                          .category = req.category,
                                          .quantity = quantity,
                                          .unit = unit,
                                          .low_stock_threshold = threshold,
                                          .expiry_date = req.expiry_date,
                                          .notes = req.notes,
                                          .created_at = now,
                                          .updated_at = now}));
  const InventoryItemRow stored = TRY(repo::inventory::read_back(conn, id));
  return http::Reply::created(inventory_item_json(stored));
}

// PATCH /inventory/{id}
// Body: UpdateInventoryRequest (every key optional; name and unit as sent;
// quantity_delta is added to the stored stock, so a page's -1 or +1 keeps a
// restock made elsewhere since it read the list; the sum is rounded as a
// check-in rounds it). Stock never below 0.
// Found by id alone, so a deleted item is rewritten but stays deleted.
// Read, merge and write in one transaction, so a concurrent check-in's
// stock change is never overwritten. Reply: InventoryItemRow.
// Errors: Validation (quantity with quantity_delta), NotFound, Validation
// (category; a stock the delta takes past a double's range), Database.
Result<http::Reply> update_inventory(const AppState& state, http::Path id,
                                     http::Body<UpdateInventoryRequest> body) {
  const auto& req = body.value;
  if (req.quantity && req.quantity_delta) {
    return std::unexpected(AppError::validation("quantity 與 quantity_delta 只能擇一"));
  }
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::inventory::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kNotFound));
  InventoryItemRow row = std::move(*found);

  if (req.name) row.name = *req.name;
  if (req.category) {
    TRY_VOID(validate_category(*req.category));
    row.category = *req.category;
  }
  if (req.quantity_delta) {
    // A sum past what a double holds would be stored as infinity and read back as null.
    const double moved = row.quantity + *req.quantity_delta;
    if (!std::isfinite(moved)) {
      return std::unexpected(AppError::validation("quantity_delta 超出可記錄的範圍"));
    }
    row.quantity = std::max(services::care::round_stock(moved), 0.0);
  } else {
    row.quantity = std::max(req.quantity.value_or(row.quantity), 0.0);
  }
  if (req.unit) row.unit = *req.unit;
  row.low_stock_threshold =
      std::max(req.low_stock_threshold.value_or(row.low_stock_threshold), 0.0);
  req.expiry_date.apply_to(row.expiry_date);
  req.notes.apply_to(row.notes);

  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::inventory::update(conn, row));
  const auto stored = TRY(repo::inventory::read_back(conn, row.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(inventory_item_json(stored));
}

// DELETE /inventory/{id}
// Soft delete of a live item; schedules keep their link. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_inventory(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::inventory::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::inventory

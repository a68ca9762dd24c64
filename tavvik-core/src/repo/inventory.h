#pragma once
// The `inventory_items` table: the row, its mapping and its reads and writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::inventory {

// An inventory_items row as read with SELECT * (deleted_at left out).
struct InventoryItemRow {
  std::string id;
  std::string name;
  std::string category;
  double quantity = 0;
  std::string unit;
  double low_stock_threshold = 1;
  std::optional<std::string> expiry_date;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static InventoryItemRow from_row(const db::Statement& row);
};

// The item with that id, deleted or not, or nullopt.
Result<std::optional<InventoryItemRow>> find_any(db::Connection& conn, std::string_view id);
// The item with that id, deleted or not; missing_row when there is none.
Result<InventoryItemRow> read_back(db::Connection& conn, std::string_view id);
// Live items, low ones (quantity <= threshold) first, each group newest update first.
Result<std::vector<InventoryItemRow>> list_live(db::Connection& conn);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const InventoryItemRow& row);
// Writes every column but id and created_at.
Result<void> update(db::Connection& conn, const InventoryItemRow& row);
// Sets the stock of the item (deleted or not).
Result<void> set_quantity(db::Connection& conn, std::string_view id, double quantity,
                          std::string_view now);
// Marks a live item deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::inventory

/*
 * Maps inventory_items rows to InventoryItemRow and runs the table's reads and writes. Lookups by
 * id go through the shared find_by_id and read_back_by_id helpers and return deleted rows too,
 * while list_live skips them. update rewrites every editable column of an item; set_quantity
 * changes only the stock and the stamp.
 */
#include "repo/inventory.h"

#include "repo/common.h"

namespace tavvik::repo::inventory {

InventoryItemRow InventoryItemRow::from_row(const db::Statement& row) {
  InventoryItemRow i;
  i.id = row.text("id");
  i.name = row.text("name");
  i.category = row.text("category");
  i.quantity = row.real("quantity");
  i.unit = row.text("unit");
  i.low_stock_threshold = row.real("low_stock_threshold");
  i.expiry_date = row.opt_text("expiry_date");
  i.notes = row.opt_text("notes");
  i.created_at = row.text("created_at");
  i.updated_at = row.text("updated_at");
  return i;
}

Result<std::optional<InventoryItemRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<InventoryItemRow>(conn, "inventory_items", id);
}

Result<InventoryItemRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<InventoryItemRow>(conn, "inventory_items", id);
}

Result<std::vector<InventoryItemRow>> list_live(db::Connection& conn) {
  // The comparison yields 1 or 0 and DESC puts 1 first: quantity 0.5 with threshold 1 gives 1, so
  // that item sorts ahead of any item above its threshold.
  return query_all<InventoryItemRow>(
      conn,
      "SELECT * FROM inventory_items WHERE deleted_at IS NULL "
      "ORDER BY (quantity <= low_stock_threshold) DESC, updated_at DESC");
}

Result<void> insert(db::Connection& conn, const InventoryItemRow& i) {
  // The ten arguments bind to ?1 through ?10 in column-list order.
  TRY(conn.execute(
      "INSERT INTO inventory_items (id, name, category, quantity, unit, low_stock_threshold, "
      "expiry_date, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      i.id, i.name, i.category, i.quantity, i.unit, i.low_stock_threshold, i.expiry_date, i.notes,
      i.created_at, i.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const InventoryItemRow& i) {
  // Matches by id only, so a deleted item is updated too; updated_at goes through stamp_after with
  // the stored value instead of being written directly.
  TRY(
      conn.execute("UPDATE inventory_items SET name = ?1, category = ?2, quantity = ?3, unit = ?4, "
                   "low_stock_threshold = ?5, expiry_date = ?6, notes = ?7, updated_at = "
                   "stamp_after(updated_at, ?8) WHERE id = ?9",
                   i.name, i.category, i.quantity, i.unit, i.low_stock_threshold, i.expiry_date,
                   i.notes, i.updated_at, i.id));
  return {};
}

Result<void> set_quantity(db::Connection& conn, std::string_view id, double quantity,
                          std::string_view now) {
  // Here updated_at is set to now exactly as given, without stamp_after, and deleted rows are
  // matched as well.
  TRY(conn.execute("UPDATE inventory_items SET quantity = ?1, updated_at = ?2 WHERE id = ?3",
                   quantity, now, id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // false when no live item had that id.
  return soft_delete_live(conn, "inventory_items", id, now);
}

}  // namespace tavvik::repo::inventory

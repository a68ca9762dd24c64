/*
 * Maps price_comparisons rows to PriceComparisonRow and runs their reads and writes, most of them
 * through the shared helpers of repo/common.h with the table name passed as text. Rows are read by
 * column name, so the SELECT * statements work whatever the column order. Writes stamp updated_at
 * in two ways: insert stores the row's own stamps, while update passes the new stamp through
 * stamp_after together with the stored one.
 */
#include "repo/price_comparisons.h"

#include "repo/common.h"

namespace tavvik::repo::price_comparisons {

// Delegates to read, so a fresh row and the reused row of for_each_live share one column list.
PriceComparisonRow PriceComparisonRow::from_row(const db::Statement& st) {
  PriceComparisonRow r;
  r.read(st);
  return r;
}

void PriceComparisonRow::read(const db::Statement& st) {
  st.text_into("id", id);
  st.text_into("category", category);
  st.text_into("product_name", product_name);
  st.opt_text_into("brand", brand);
  pack_count = st.integer("pack_count");
  unit_weight_grams = st.opt_real("unit_weight_grams");
  unit_volume_liters = st.opt_real("unit_volume_liters");
  st.text_into("currency", currency);
  total_price_minor = st.integer("total_price_minor");
  exchange_rate_to_base = st.opt_real("exchange_rate_to_base");
  st.opt_text_into("vendor", vendor);
  st.text_into("recorded_at", recorded_at);
  st.opt_text_into("notes", notes);
  st.text_into("created_at", created_at);
  st.text_into("updated_at", updated_at);
}

// An empty category binds ?1 as NULL, and the statement's ?1 IS NULL test then lets every category
// through.
Result<void> for_each_live(db::Connection& conn, const std::optional<std::string>& category,
                           const std::function<void(const PriceComparisonRow&)>& fn) {
  return for_each_row<PriceComparisonRow>(conn, sql::kLive, fn, category);
}

Result<std::optional<PriceComparisonRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<PriceComparisonRow>(conn, "price_comparisons", id);
}

Result<PriceComparisonRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<PriceComparisonRow>(conn, "price_comparisons", id);
}

Result<void> insert(db::Connection& conn, const PriceComparisonRow& r) {
  TRY(conn.execute(
      "INSERT INTO price_comparisons (id, category, product_name, brand, pack_count,"
      " unit_weight_grams, unit_volume_liters, currency, total_price_minor, exchange_rate_to_base,"
      " vendor, recorded_at, notes, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      r.id, r.category, r.product_name, r.brand, r.pack_count, r.unit_weight_grams,
      r.unit_volume_liters, r.currency, r.total_price_minor, r.exchange_rate_to_base, r.vendor,
      r.recorded_at, r.notes, r.created_at, r.updated_at));
  return {};
}

// Leaves id, created_at and recorded_at untouched. The arguments follow the placeholder numbers,
// so exchange_rate_to_base, bound as ?12, comes after updated_at. A missing row is not an error:
// the result is empty either way.
Result<void> update(db::Connection& conn, const PriceComparisonRow& r) {
  TRY(conn.execute(
      "UPDATE price_comparisons SET category = ?1, product_name = ?2, brand = ?3, pack_count = ?4,"
      " unit_weight_grams = ?5, unit_volume_liters = ?6, currency = ?7, total_price_minor = ?8,"
      " vendor = ?9, notes = ?10, updated_at = stamp_after(updated_at, ?11), exchange_rate_to_base "
      "= ?12 WHERE id = ?13",
      r.category, r.product_name, r.brand, r.pack_count, r.unit_weight_grams, r.unit_volume_liters,
      r.currency, r.total_price_minor, r.vendor, r.notes, r.updated_at, r.exchange_rate_to_base,
      r.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "price_comparisons", id, now);
}

}  // namespace tavvik::repo::price_comparisons

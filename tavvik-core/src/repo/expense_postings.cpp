/*
 * Writes one paid expense from a PostedExpense in a single INSERT, with status, quantity, discount
 * and discount note fixed in the SQL.
 */
#include "repo/expense_postings.h"

namespace tavvik::repo::expense_postings {

Result<void> insert_paid(db::Connection& conn, const PostedExpense& e) {
  // ?7 is used for both the original and the net amount, and ?12 for both stamps, so price equals
  // net and created_at equals updated_at.
  TRY(conn.execute(
      "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, quantity,"
      " currency, original_amount_minor, discount_amount_minor, net_amount_minor,"
      " exchange_rate_to_base, base_net_amount_minor, vendor, discount_note, notes, created_at,"
      " updated_at) VALUES (?1, ?2, 'paid', ?3, ?4, ?5, 1, ?6, ?7, 0, ?7, ?8, ?9, ?10, NULL, ?11,"
      " ?12, ?12)",
      e.id, e.pet_id, e.expense_date, e.category, e.item_name, e.currency, e.amount_minor,
      e.exchange_rate_to_base, e.base_net_amount_minor, e.vendor, e.notes, e.timestamp));
  return {};
}

}  // namespace tavvik::repo::expense_postings

#include "repo/expense_postings.h"

#include "repo/expenses.h"

namespace tavvik::repo::expense_postings {

Result<void> insert_paid(db::Connection& conn, const PostedExpense& e) {
  return expenses::insert(conn, {.id = e.id,
                                 .pet_id = e.pet_id,
                                 .status = "paid",
                                 .expense_date = e.expense_date,
                                 .category = e.category,
                                 .item_name = e.item_name,
                                 .quantity = 1.0,
                                 .currency = e.currency,
                                 .original_amount_minor = e.amount_minor,
                                 .discount_amount_minor = 0,
                                 .net_amount_minor = e.amount_minor,
                                 .exchange_rate_to_base = e.exchange_rate_to_base,
                                 .base_net_amount_minor = e.base_net_amount_minor,
                                 .vendor = e.vendor,
                                 .discount_note = std::nullopt,
                                 .notes = e.notes,
                                 .created_at = e.timestamp,
                                 .updated_at = e.timestamp});
}

}  // namespace tavvik::repo::expense_postings

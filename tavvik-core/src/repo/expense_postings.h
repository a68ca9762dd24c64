#pragma once
// Paid expenses written from a recurring template into `expenses`.

#include <cstdint>
#include <optional>
#include <string>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::expense_postings {

// The values a posting writes; price and net are both `amount_minor`, the
// discount 0, the quantity 1 and the discount note null.
struct PostedExpense {
  std::string id;
  std::optional<std::string> pet_id;
  std::string expense_date;
  std::string category;
  std::string item_name;
  std::string currency;
  std::int64_t amount_minor = 0;
  double exchange_rate_to_base = 1.0;
  std::int64_t base_net_amount_minor = 0;
  std::optional<std::string> vendor;
  std::optional<std::string> notes;
  std::string timestamp;  // created_at and updated_at
};

Result<void> insert_paid(db::Connection& conn, const PostedExpense& e);

}  // namespace tavvik::repo::expense_postings

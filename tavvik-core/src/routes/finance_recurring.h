/*
 * Declares the recurring-expense template routes and the create body they read. A template holds
 * an amount, an interval and a next due date. process_due_recurring_expenses posts each missed due
 * date as a paid expense, at most kMaxPostingsPerTemplate per template per call.
 * record_recurring_expense_now posts one expense dated today and moves the due date one interval
 * on.
 */
#pragma once
// Recurring-expense templates and their two postings.

#include <cstdint>
#include <optional>
#include <string>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::routes::finance {

struct CreateRecurringExpenseRequest {
  std::optional<std::string> pet_id;
  std::string category;
  std::string item_name;
  std::optional<std::string> currency;
  std::int64_t amount_minor = 0;
  // from_json reads interval_days as a required key, so this default holds only for a body built
  // without it. Create clamps the value to 1..3650.
  std::int64_t interval_days = 30;
  std::string next_due_date;
  std::optional<std::string> vendor;
  std::optional<std::string> notes;

  static CreateRecurringExpenseRequest from_json(json::Reader& r);
};

// Postings a catch-up call makes per template at most.
inline constexpr int kMaxPostingsPerTemplate = 12;

Result<http::Reply> list_recurring_expenses(const AppState& state);
Result<http::Reply> create_recurring_expense(const AppState& state,
                                             http::Body<CreateRecurringExpenseRequest> body);
Result<http::Reply> delete_recurring_expense(const AppState& state, http::Path id);
Result<http::Reply> process_due_recurring_expenses(const AppState& state);
Result<http::Reply> record_recurring_expense_now(const AppState& state, http::Path id);

}  // namespace tavvik::routes::finance

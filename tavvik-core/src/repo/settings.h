#pragma once
// Reads of `app_settings` beyond the single-key get and set in db/helpers.h.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::settings {

// Every stored key and value but `hidden_key`, by key.
Result<std::vector<std::pair<std::string, std::string>>> list_except(db::Connection& conn,
                                                                     std::string_view hidden_key);

}  // namespace tavvik::repo::settings

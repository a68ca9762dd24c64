#pragma once
// Reads of `health_records` for the growth chart and the vet card.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/routes/health.h"

namespace tavvik::repo::health_records {

using routes::health::HealthRecordRow;

// The pet's live records flagged for the weight chart, oldest day first.
Result<std::vector<HealthRecordRow>> live_chart_anchors(db::Connection& conn,
                                                        std::string_view pet_id);

// The pet's newest live records of one of `types` (latest day first), at
// most `limit`.
Result<std::vector<HealthRecordRow>> recent_live_of_types(
    db::Connection& conn, std::string_view pet_id, std::initializer_list<std::string_view> types,
    int limit);

}  // namespace tavvik::repo::health_records

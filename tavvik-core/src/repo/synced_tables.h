#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tavvik::repo {

// The tables that travel between devices, parents before children: the LAN
// exchange sends them in this order, and the archive merge weighs their
// rows by stamp.
inline constexpr std::array<std::string_view, 19> kSyncedTables = {"pets",
                                                                   "weight_logs",
                                                                   "health_records",
                                                                   "weight_alerts",
                                                                   "care_schedules",
                                                                   "care_logs",
                                                                   "inventory_items",
                                                                   "expenses",
                                                                   "price_comparisons",
                                                                   "food_items",
                                                                   "pet_food_reviews",
                                                                   "wiki_notes",
                                                                   "daily_intake_logs",
                                                                   "vital_symptom_logs",
                                                                   "lab_results",
                                                                   "recurring_expenses",
                                                                   "photo_diary_entries",
                                                                   "vet_clinics",
                                                                   "pet_documents"};

// Whether two copies of a row of `table` stamped alike are weighed by their
// values. Every write of a synchronised row but a check-in's stamps it just
// after the copy it replaces (services/care, and every update and soft
// delete through stamp_after), so two devices behind the same stamp can give
// a row the same stamp with other values. The delta apply and the archive
// merge keep, of two such copies, the one whose values sort higher
// (db::compare_held), so both journals keep the same. Check-ins merge by
// their own rule (repo/care_logs); elsewhere a copy stamped alike leaves
// this journal's row.
constexpr bool weighs_copies_stamped_alike(std::string_view table) {
  return table != "care_logs" &&
         std::find(kSyncedTables.begin(), kSyncedTables.end(), table) != kSyncedTables.end();
}

}  // namespace tavvik::repo

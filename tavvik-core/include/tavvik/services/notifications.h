#pragma once
// The due-reminder scan: due schedules, low stock and pet anniversaries that
// the household has not been told about yet, recorded once each in
// notification_logs and condensed into one summary.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::services::notifications {

inline constexpr const char* kTitle = "苔原筆記 Fernwhist 照護提醒";

// The summary of one scan; the counts are of events newly recorded by it.
struct PendingDesktopNotification {
  std::string title;
  std::string body;
  std::uint64_t due_schedules_count = 0;
  std::uint64_t low_stock_count = 0;
  std::uint64_t anniversary_count = 0;
  // The notification_logs rows this scan inserted (not part of any reply).
  std::vector<std::string> log_ids;
};

json::OJson pending_notification_json(const PendingDesktopNotification& n);

// 4 bytes from the system's random source as 8 lower-case hex digits.
std::string short_token_8();

// Runs one scan (today and tomorrow from the local date). Nothing new gives
// nullopt. Safe to run from several threads at once: every event is
// reported by at most one scan.
Result<std::optional<PendingDesktopNotification>> scan_due_notifications(const AppState& state);

// The same, with the source of short tokens replaced (tests force a clash).
Result<std::optional<PendingDesktopNotification>> scan_due_notifications(
    const AppState& state, const std::function<std::string()>& make_token);

// Marks the given notification_logs rows 'failed' (those still 'sent'), in one
// transaction: their summary never reached the user.
Result<void> mark_notifications_failed(const AppState& state,
                                       const std::vector<std::string>& log_ids);

}  // namespace tavvik::services::notifications

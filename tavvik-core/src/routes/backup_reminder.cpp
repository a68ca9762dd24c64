// The backup reminder's two endpoints.

#include "tavvik/backup/reminder.h"

#include "routes/backup.h"

namespace tavvik::routes::backup {

ReminderConfigRequest ReminderConfigRequest::from_json(json::Reader& r) {
  ReminderConfigRequest out;
  out.reminder_days = r.req_int("reminder_days");
  out.disclaimer_accepted = r.opt_bool("disclaimer_accepted").value_or(false);
  return out;
}

namespace {

// The status, with the photos of a restore that still wait.
http::Reply status_reply(const AppState& state, tavvik::backup::BackupReminderStatus status) {
  status.restore_waiting = tavvik::backup::waiting_photos(state.data_dir);
  return http::Reply::ok(status.to_json());
}

}  // namespace

// GET /backup/reminder-status
// No inputs. 200 {reminder_days, last_backup_at, disclaimer_accepted_at,
// is_due, restore_waiting (null, or {files, reason} while photos of a
// restore wait to be moved into uploads)}. Database.
Result<http::Reply> get_backup_reminder_status(const AppState& state) {
  return status_reply(state, TRY(tavvik::backup::get_reminder_status(*state.db)));
}

// POST /backup/reminder-config
// Body {reminder_days (7, 30 or 0), disclaimer_accepted (default false)}.
// 200 with the status afresh. Validation for another period, or for 0
// without the accepted disclaimer; Database.
Result<http::Reply> post_backup_reminder_config(const AppState& state,
                                                http::Body<ReminderConfigRequest> body) {
  return status_reply(
      state, TRY(tavvik::backup::update_reminder_config(*state.db, body.value.reminder_days,
                                                        body.value.disclaimer_accepted)));
}

}  // namespace tavvik::routes::backup

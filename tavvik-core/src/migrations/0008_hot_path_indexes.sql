-- The care list reads each schedule's newest live check-in days and today's
-- count; the expense list, the CSV export and the calendar read the ledger by
-- date, newest first. Both were served by reading every row.
CREATE INDEX idx_care_logs_schedule_day ON care_logs (schedule_id, substr(completed_at, 1, 10))
  WHERE reverted_at IS NULL AND deleted_at IS NULL;
CREATE INDEX idx_expense_date_created ON expenses (expense_date, created_at);

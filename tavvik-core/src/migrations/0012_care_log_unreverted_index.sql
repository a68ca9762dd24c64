-- Undo takes back a schedule's newest check-in that is not reverted, newest by
-- created_at and then by insertion. The schedule index runs created_at
-- descending, so the insertion order of a tie was sorted apart; this one holds
-- the unreverted check-ins only and, read backwards, hands the newest over.
CREATE INDEX idx_care_logs_schedule_unreverted ON care_logs (schedule_id, created_at)
  WHERE reverted_at IS NULL;

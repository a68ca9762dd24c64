-- The care-log list shows the newest live check-ins, newest by created_at and
-- then by insertion. No index held created_at first, so every check-in of the
-- journal was read and sorted to return fifty; this one holds the live ones
-- only and, read backwards, hands them over in the list's order.
CREATE INDEX idx_care_logs_latest ON care_logs (created_at) WHERE deleted_at IS NULL;

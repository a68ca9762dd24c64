-- Whether a check-in switched its one-time task off: only the undo of that
-- check-in switches the task back on. Check-ins from before say no (nothing
-- recorded whether the task was still on when they were made), and so their
-- undo leaves the switch as it is.
ALTER TABLE care_logs ADD COLUMN switched_schedule_off INTEGER NOT NULL DEFAULT 0;

-- The intakes CSV reads a pet's live intakes by day and then by time, an
-- untimed one at 00:00. The day index served the day only, so every export
-- sorted all of the pet's intakes; this one hands them over in order.
CREATE INDEX idx_intake_pet_day_time ON daily_intake_logs (pet_id, recorded_date,
  COALESCE(recorded_time, '00:00'))
  WHERE deleted_at IS NULL;

-- A pet's latest weight (the pets list, the growth card) is the newest by
-- date, then by creation: with the date alone in the index, every weight of
-- the latest date was read and sorted, which for a pet with many weights on
-- one date took most of a second.
CREATE INDEX idx_weight_pet_date_created ON weight_logs (pet_id, recorded_at, created_at);

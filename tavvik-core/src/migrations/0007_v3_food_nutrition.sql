-- Nutrition facts and barcodes for the food library.

ALTER TABLE food_items ADD COLUMN barcode TEXT;
ALTER TABLE food_items ADD COLUMN origin TEXT;
ALTER TABLE food_items ADD COLUMN moisture_pct REAL;
ALTER TABLE food_items ADD COLUMN protein_pct REAL;
ALTER TABLE food_items ADD COLUMN fat_pct REAL;
ALTER TABLE food_items ADD COLUMN fiber_pct REAL;
ALTER TABLE food_items ADD COLUMN ash_pct REAL;
ALTER TABLE food_items ADD COLUMN carb_pct REAL;
ALTER TABLE food_items ADD COLUMN kcal_per_100g REAL;
ALTER TABLE food_items ADD COLUMN calcium_pct REAL;
ALTER TABLE food_items ADD COLUMN phosphorus_pct REAL;
ALTER TABLE food_items ADD COLUMN sodium_pct REAL;
ALTER TABLE food_items ADD COLUMN data_source TEXT;
ALTER TABLE food_items ADD COLUMN data_updated_at TEXT;

-- Not unique: a soft-deleted food may share its barcode with a live one.
CREATE INDEX IF NOT EXISTS idx_food_items_barcode ON food_items (barcode)
    WHERE deleted_at IS NULL AND barcode IS NOT NULL;

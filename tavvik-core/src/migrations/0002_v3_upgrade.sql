-- Soft delete everywhere (tombstones travel in the LAN exchange), health and
-- care additions, and the daily-health, recurring-expense and diary tables.

ALTER TABLE pets ADD COLUMN deleted_at TEXT;
ALTER TABLE weight_logs ADD COLUMN deleted_at TEXT;
ALTER TABLE weight_alerts ADD COLUMN deleted_at TEXT;
ALTER TABLE health_records ADD COLUMN deleted_at TEXT;
ALTER TABLE inventory_items ADD COLUMN deleted_at TEXT;
ALTER TABLE care_schedules ADD COLUMN deleted_at TEXT;
ALTER TABLE care_logs ADD COLUMN deleted_at TEXT;
ALTER TABLE expenses ADD COLUMN deleted_at TEXT;
ALTER TABLE price_comparisons ADD COLUMN deleted_at TEXT;
ALTER TABLE food_items ADD COLUMN deleted_at TEXT;
ALTER TABLE pet_food_reviews ADD COLUMN deleted_at TEXT;
ALTER TABLE wiki_notes ADD COLUMN deleted_at TEXT;

ALTER TABLE health_records ADD COLUMN vet_name TEXT;
ALTER TABLE health_records ADD COLUMN linked_expense_id TEXT
    REFERENCES expenses (id) ON DELETE SET NULL;

-- Existing tasks get the one default reminder, whatever their remind_time.
ALTER TABLE care_schedules ADD COLUMN is_one_time INTEGER NOT NULL DEFAULT 0;
ALTER TABLE care_schedules ADD COLUMN remind_times_json TEXT NOT NULL DEFAULT '["09:00"]';

CREATE TABLE daily_intake_logs (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    recorded_date TEXT NOT NULL,
    recorded_time TEXT,
    intake_type TEXT NOT NULL CHECK (intake_type IN ('food', 'water', 'supplement')),
    food_id TEXT REFERENCES food_items (id) ON DELETE SET NULL,
    item_name TEXT NOT NULL,
    amount_grams REAL,
    water_ml REAL,
    calories_kcal REAL,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_intake_pet_date ON daily_intake_logs (pet_id, recorded_date);

CREATE TABLE vital_symptom_logs (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    recorded_date TEXT NOT NULL,
    recorded_time TEXT,
    log_kind TEXT NOT NULL
        CHECK (log_kind IN ('symptom', 'stool', 'urine', 'temperature', 'custom')),
    title TEXT NOT NULL,
    severity INTEGER CHECK (severity BETWEEN 1 AND 5),
    numeric_value REAL,
    unit TEXT,
    linked_intake_id TEXT REFERENCES daily_intake_logs (id) ON DELETE SET NULL,
    attachment_urls TEXT NOT NULL DEFAULT '[]',
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_symptom_pet_date ON vital_symptom_logs (pet_id, recorded_date);

CREATE TABLE lab_results (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    health_record_id TEXT REFERENCES health_records (id) ON DELETE SET NULL,
    recorded_at TEXT NOT NULL,
    metric_code TEXT NOT NULL,
    metric_name TEXT NOT NULL,
    value REAL NOT NULL,
    unit TEXT NOT NULL,
    ref_low REAL,
    ref_high REAL,
    clinic_name TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_lab_pet_metric ON lab_results (pet_id, metric_code, recorded_at);

CREATE TABLE recurring_expenses (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE SET NULL,
    category TEXT NOT NULL CHECK (category IN
        ('medical', 'dry_food', 'wet_food', 'litter', 'treats', 'supplies', 'grooming', 'other')),
    item_name TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'TWD',
    amount_minor INTEGER NOT NULL,
    interval_days INTEGER NOT NULL DEFAULT 30,
    next_due_date TEXT NOT NULL,
    vendor TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);

CREATE TABLE photo_diary_entries (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE SET NULL,
    recorded_at TEXT NOT NULL,
    title TEXT NOT NULL,
    caption TEXT,
    photo_urls TEXT NOT NULL DEFAULT '[]',
    tags TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_diary_date ON photo_diary_entries (recorded_at DESC);

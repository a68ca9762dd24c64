-- The first journal schema.

CREATE TABLE app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE pets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    species TEXT NOT NULL CHECK (species IN ('cat', 'dog', 'other')),
    breed TEXT,
    gender TEXT NOT NULL DEFAULT 'unknown' CHECK (gender IN ('male', 'female', 'unknown')),
    birth_date TEXT,
    neutered INTEGER NOT NULL DEFAULT 0,
    neutered_date TEXT,
    microchip_id TEXT,
    avatar_url TEXT,
    weight_unit TEXT NOT NULL DEFAULT 'kg' CHECK (weight_unit IN ('kg', 'lb')),
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
    archived_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE weight_logs (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    weight_kg REAL NOT NULL,
    recorded_at TEXT NOT NULL,
    source_type TEXT NOT NULL DEFAULT 'home' CHECK (source_type IN ('home', 'clinic', 'other')),
    source_name TEXT,
    bcs_score INTEGER CHECK (bcs_score BETWEEN 1 AND 9),
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_weight_pet_date ON weight_logs (pet_id, recorded_at);

CREATE TABLE weight_alerts (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    alert_mode TEXT NOT NULL
        CHECK (alert_mode IN ('fixed_gte', 'fixed_lte', 'trend_drop_pct', 'trend_gain_pct')),
    threshold_value REAL NOT NULL,
    window_days INTEGER NOT NULL DEFAULT 90,
    message TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    triggered INTEGER NOT NULL DEFAULT 0,
    last_triggered_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_weight_alerts_pet ON weight_alerts (pet_id, enabled);

CREATE TABLE health_records (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    record_type TEXT NOT NULL CHECK (record_type IN
        ('vaccine', 'deworming', 'surgery', 'medication', 'checkup', 'diet_change', 'other')),
    title TEXT NOT NULL,
    recorded_at TEXT NOT NULL,
    dosage TEXT,
    clinic_name TEXT,
    show_on_weight_chart INTEGER NOT NULL DEFAULT 1,
    attachment_urls TEXT NOT NULL DEFAULT '[]',
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_health_pet_date ON health_records (pet_id, recorded_at);

CREATE TABLE inventory_items (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN ('medicine', 'food', 'litter', 'care', 'other')),
    quantity REAL NOT NULL DEFAULT 0,
    unit TEXT NOT NULL,
    low_stock_threshold REAL NOT NULL DEFAULT 1,
    expiry_date TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE care_schedules (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN
        ('deworming', 'vaccine', 'litter', 'grooming', 'dental', 'medication', 'other')),
    recurrence_mode TEXT NOT NULL DEFAULT 'dynamic' CHECK (recurrence_mode IN ('dynamic', 'fixed')),
    interval_days INTEGER NOT NULL,
    last_completed_at TEXT,
    next_due_date TEXT NOT NULL,
    remind_before_days INTEGER NOT NULL DEFAULT 1,
    remind_time TEXT NOT NULL DEFAULT '09:00',
    linked_inventory_id TEXT REFERENCES inventory_items (id) ON DELETE SET NULL,
    consume_quantity REAL NOT NULL DEFAULT 0,
    sync_to_health_record INTEGER NOT NULL DEFAULT 0,
    schedule_version INTEGER NOT NULL DEFAULT 1,
    enabled INTEGER NOT NULL DEFAULT 1,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_schedule_due ON care_schedules (enabled, next_due_date);

CREATE TABLE care_logs (
    id TEXT PRIMARY KEY,
    schedule_id TEXT NOT NULL REFERENCES care_schedules (id) ON DELETE CASCADE,
    pet_id TEXT REFERENCES pets (id) ON DELETE CASCADE,
    completed_at TEXT NOT NULL,
    completed_via TEXT NOT NULL DEFAULT 'desktop'
        CHECK (completed_via IN ('desktop', 'web', 'telegram', 'api')),
    actor_name TEXT,
    prev_due_date TEXT NOT NULL,
    prev_last_completed_at TEXT,
    consumed_inventory_id TEXT REFERENCES inventory_items (id) ON DELETE SET NULL,
    consumed_quantity REAL NOT NULL DEFAULT 0,
    synced_health_record_id TEXT REFERENCES health_records (id) ON DELETE SET NULL,
    reverted_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_care_logs_schedule ON care_logs (schedule_id, created_at DESC);

CREATE TABLE expenses (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'paid' CHECK (status IN ('paid', 'planned')),
    expense_date TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN
        ('medical', 'dry_food', 'wet_food', 'litter', 'treats', 'supplies', 'grooming', 'other')),
    item_name TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    currency TEXT NOT NULL DEFAULT 'TWD',
    original_amount_minor INTEGER NOT NULL,
    discount_amount_minor INTEGER NOT NULL DEFAULT 0,
    net_amount_minor INTEGER NOT NULL,
    exchange_rate_to_base REAL,
    base_net_amount_minor INTEGER,
    vendor TEXT,
    discount_note TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_expense_date_status ON expenses (status, expense_date);

CREATE TABLE price_comparisons (
    id TEXT PRIMARY KEY,
    category TEXT NOT NULL
        CHECK (category IN ('litter', 'dry_food', 'wet_food', 'treats', 'other')),
    product_name TEXT NOT NULL,
    brand TEXT,
    pack_count INTEGER NOT NULL DEFAULT 1,
    unit_weight_grams REAL,
    unit_volume_liters REAL,
    currency TEXT NOT NULL DEFAULT 'TWD',
    total_price_minor INTEGER NOT NULL,
    exchange_rate_to_base REAL,
    vendor TEXT,
    recorded_at TEXT NOT NULL,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    CHECK (unit_weight_grams IS NOT NULL OR unit_volume_liters IS NOT NULL)
);
CREATE INDEX idx_price_comp_category ON price_comparisons (category, recorded_at);

CREATE TABLE food_items (
    id TEXT PRIMARY KEY,
    species TEXT NOT NULL DEFAULT 'cat' CHECK (species IN ('cat', 'dog', 'both')),
    brand TEXT NOT NULL,
    product_name TEXT NOT NULL,
    food_type TEXT NOT NULL CHECK (food_type IN
        ('dry', 'wet_main', 'wet_supplement', 'freeze_dried', 'prescription')),
    proteins TEXT NOT NULL DEFAULT '[]',
    texture TEXT,
    life_stage TEXT NOT NULL DEFAULT 'all_stages'
        CHECK (life_stage IN ('kitten_puppy', 'adult', 'senior', 'all_stages')),
    general_notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE pet_food_reviews (
    id TEXT PRIMARY KEY,
    pet_id TEXT NOT NULL REFERENCES pets (id) ON DELETE CASCADE,
    food_id TEXT NOT NULL REFERENCES food_items (id) ON DELETE CASCADE,
    tier TEXT NOT NULL DEFAULT 'T1' CHECK (tier IN ('T1', 'T2', 'T3', 'clinical', 'blacklist')),
    palatability_rating INTEGER CHECK (palatability_rating BETWEEN 1 AND 5),
    stool_feedback TEXT,
    allergy_flag INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    updated_at TEXT NOT NULL,
    UNIQUE (pet_id, food_id)
);
CREATE INDEX idx_pet_food_pet ON pet_food_reviews (pet_id, tier);

CREATE TABLE wiki_notes (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    content_markdown TEXT NOT NULL,
    tags TEXT NOT NULL DEFAULT '[]',
    pinned INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE notification_channels (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL CHECK (type IN ('desktop_native', 'telegram', 'webhook')),
    name TEXT NOT NULL,
    config_json TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE notification_logs (
    id TEXT PRIMARY KEY,
    short_token TEXT NOT NULL UNIQUE,
    dedupe_key TEXT NOT NULL UNIQUE,
    channel_id TEXT REFERENCES notification_channels (id) ON DELETE SET NULL,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('sent', 'failed', 'acted')),
    external_message_id TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL
);

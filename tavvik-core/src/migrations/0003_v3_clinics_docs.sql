-- The vet clinic book and the pet document folder.

CREATE TABLE IF NOT EXISTS vet_clinics (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    address TEXT,
    hours TEXT,
    website TEXT,
    primary_vet TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);

CREATE TABLE IF NOT EXISTS pet_documents (
    id TEXT PRIMARY KEY,
    pet_id TEXT REFERENCES pets (id) ON DELETE SET NULL,
    doc_type TEXT NOT NULL CHECK (doc_type IN
        ('pedigree', 'microchip', 'insurance', 'vaccine_cert', 'lab_report', 'other')),
    title TEXT NOT NULL,
    file_url TEXT NOT NULL,
    issued_date TEXT,
    expiry_date TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_pet_documents_pet ON pet_documents (pet_id);

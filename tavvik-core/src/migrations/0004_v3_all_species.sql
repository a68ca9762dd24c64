-- More species and the unit g. SQLite cannot change a CHECK in place, so pets
-- is rebuilt through a copy. Foreign keys must be off on this connection:
-- with them on, dropping pets would cascade into every table that refers to it.

CREATE TABLE pets_v3_new (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    species TEXT NOT NULL CHECK (species IN ('cat', 'dog', 'rabbit', 'hamster', 'bird', 'turtle',
        'reptile', 'fish', 'small_mammal', 'insect', 'other')),
    breed TEXT,
    gender TEXT NOT NULL DEFAULT 'unknown' CHECK (gender IN ('male', 'female', 'unknown')),
    birth_date TEXT,
    neutered INTEGER NOT NULL DEFAULT 0,
    neutered_date TEXT,
    microchip_id TEXT,
    avatar_url TEXT,
    weight_unit TEXT NOT NULL DEFAULT 'kg' CHECK (weight_unit IN ('kg', 'lb', 'g')),
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
    archived_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);

INSERT INTO pets_v3_new (id, name, species, breed, gender, birth_date, neutered, neutered_date,
                         microchip_id, avatar_url, weight_unit, status, archived_at, notes,
                         created_at, updated_at, deleted_at)
SELECT id, name, species, breed, gender, birth_date, neutered, neutered_date,
       microchip_id, avatar_url, weight_unit, status, archived_at, notes,
       created_at, updated_at, deleted_at
FROM pets;

DROP TABLE pets;
ALTER TABLE pets_v3_new RENAME TO pets;

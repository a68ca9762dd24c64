-- Foods for every species and their food types; rebuilt through a copy like
-- pets (foreign keys off, or dropping food_items would cascade into reviews).

CREATE TABLE food_items_new (
    id TEXT PRIMARY KEY,
    species TEXT NOT NULL DEFAULT 'cat' CHECK (species IN ('cat', 'dog', 'both', 'rabbit',
        'hamster', 'bird', 'turtle', 'reptile', 'fish', 'small_mammal', 'insect', 'other', 'all')),
    brand TEXT NOT NULL,
    product_name TEXT NOT NULL,
    food_type TEXT NOT NULL CHECK (food_type IN ('dry', 'wet_main', 'wet_supplement',
        'freeze_dried', 'prescription', 'hay', 'pellet', 'fresh_veggie', 'live_feeder', 'seed_nut',
        'fish_food', 'insect_jelly', 'supplement', 'other')),
    proteins TEXT NOT NULL DEFAULT '[]',
    texture TEXT,
    life_stage TEXT NOT NULL DEFAULT 'all_stages'
        CHECK (life_stage IN ('kitten_puppy', 'adult', 'senior', 'all_stages')),
    general_notes TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);

INSERT INTO food_items_new (id, species, brand, product_name, food_type, proteins, texture,
                            life_stage, general_notes, created_at, updated_at, deleted_at)
SELECT id, species, brand, product_name, food_type, proteins, texture,
       life_stage, general_notes, created_at, updated_at, deleted_at
FROM food_items;

DROP TABLE food_items;
ALTER TABLE food_items_new RENAME TO food_items;

-- The date the pet came home.

ALTER TABLE pets ADD COLUMN adoption_date TEXT;

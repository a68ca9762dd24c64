/** One intake of food, water or a supplement, as the API sends it. */
export interface DailyIntakeRow {
  id: string;
  pet_id: string;
  recorded_date: string;
  recorded_time: string | null;
  intake_type: string;
  food_id: string | null;
  item_name: string;
  amount_grams: number | null;
  water_ml: number | null;
  calories_kcal: number | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

export interface CreateIntakeInput {
  recorded_date: string;
  recorded_time: string | null;
  intake_type: string;
  food_id: string | null;
  item_name: string;
  amount_grams: number | null;
  water_ml: number | null;
  calories_kcal: number | null;
  notes?: string | null;
}

/** A day's totals against the pet's energy and water targets. */
export interface DailySummary {
  date: string;
  total_calories_kcal: number;
  target_calories_kcal: number;
  total_water_ml: number;
  target_water_ml: number;
  total_food_grams: number;
  intake_count: number;
  last_intake_date: string | null;
  days_since_last_intake: number | null;
}

/** One vital or symptom entry with the name of its linked intake. */
export interface VitalSymptomDto {
  id: string;
  pet_id: string;
  recorded_date: string;
  recorded_time: string | null;
  log_kind: string;
  title: string;
  severity: number | null;
  numeric_value: number | null;
  unit: string | null;
  linked_intake_id: string | null;
  linked_intake_name: string | null;
  attachment_urls: string[];
  notes: string | null;
  created_at: string;
}

export interface CreateSymptomInput {
  recorded_date: string;
  recorded_time: string | null;
  log_kind: string;
  title: string;
  severity: number;
  numeric_value?: number | null;
  unit?: string | null;
  linked_intake_id?: string | null;
  attachment_urls?: string[];
  notes: string | null;
}

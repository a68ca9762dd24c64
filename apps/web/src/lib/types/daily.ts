/** One intake of the daily log, as the API returns it. */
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

/** A vital or symptom entry with the name of the intake it is linked to. */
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

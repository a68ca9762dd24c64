/** A weight as stored: always kilograms, whatever unit the pet is shown in. */
export interface WeightLogRow {
  id: string;
  pet_id: string;
  weight_kg: number;
  recorded_at: string;
  source_type: string;
  source_name: string | null;
  bcs_score: number | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

/** One alert rule fired by a weight write. */
export interface TriggeredWeightAlert {
  alert_id: string;
  alert_mode: string;
  message: string;
  current_weight_kg: number;
  reference_weight_kg: number | null;
  change_pct: number | null;
}

/** The reply of a weight create or correction: the row followed by the alerts it fired. */
export interface WeightWriteResponse extends WeightLogRow {
  triggered_alerts: TriggeredWeightAlert[];
}

import type { LabResultRow } from "@/lib/api/get-lab-results";
import type { HealthRecordDto } from "@/lib/types/health";
import type { PetRow } from "@/lib/types/pet";
import type { WeightLogRow } from "@/lib/types/weight";

export type { HealthRecordDto } from "@/lib/types/health";
export type { LabResultRow } from "@/lib/api/get-lab-results";
export type { GrowthChartAnchor } from "./api/get-growth-chart";

export interface HealthRecordInput {
  record_type: string;
  title: string;
  recorded_at: string;
  clinic_name: string | null;
  vet_name: string | null;
  dosage: string | null;
  show_on_weight_chart: boolean;
  attachment_urls: string[];
  notes: string | null;
}

export interface CreateHealthRecordInput extends HealthRecordInput {
  expense_amount_minor: number | null;
  expense_currency: string | null;
  follow_up_date: string | null;
  med_remind_times: string[] | null;
}

export type LabResultInput = Pick<
  LabResultRow,
  "recorded_at" | "metric_code" | "metric_name" | "value" | "unit" | "ref_low" | "ref_high" | "clinic_name" | "notes"
>;

export interface VetCardResponse {
  pet: PetRow;
  generated_at: string;
  latest_weight: WeightLogRow | null;
  weight_trend_6m: WeightLogRow[];
  recent_vaccines_and_deworming: HealthRecordDto[];
  current_medications: HealthRecordDto[];
  allergies_and_blacklist: {
    brand: string;
    product_name: string;
    tier: string;
    allergy_flag: boolean;
    stool_feedback: string | null;
    notes: string | null;
  }[];
  recent_lab_results: LabResultRow[];
  recent_symptoms_14d: {
    id: string;
    recorded_date: string;
    log_kind: string;
    title: string;
    severity: number | null;
    numeric_value: number | null;
    unit: string | null;
    linked_intake_name: string | null;
  }[];
  intake_avg_7d: { days_logged: number; avg_daily_calories_kcal: number; avg_daily_water_ml: number };
}

/** A medical record as the API returns it. */
export interface HealthRecordDto {
  id: string;
  pet_id: string;
  record_type: string;
  title: string;
  recorded_at: string;
  dosage: string | null;
  clinic_name: string | null;
  vet_name: string | null;
  linked_expense_id: string | null;
  show_on_weight_chart: boolean;
  attachment_urls: string[];
  notes: string | null;
  created_at: string;
  updated_at: string;
}

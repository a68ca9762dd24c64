/** A care schedule row as the server stores it. */
export interface CareScheduleRow {
  id: string;
  pet_id: string | null;
  title: string;
  category: string;
  recurrence_mode: string;
  interval_days: number;
  last_completed_at: string | null;
  next_due_date: string;
  remind_before_days: number;
  remind_time: string;
  linked_inventory_id: string | null;
  consume_quantity: number;
  sync_to_health_record: number;
  schedule_version: number;
  enabled: number;
  is_one_time: number;
  remind_times_json: string;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

/** The listed form: the row with its reminder times, streak and today's progress. */
export interface CareScheduleDto extends CareScheduleRow {
  remind_times: string[];
  streak_days: number;
  days_since_last: number | null;
  today_completed_count: number;
}

export interface CareLogRow {
  id: string;
  schedule_id: string;
  pet_id: string | null;
  completed_at: string;
  completed_via: string;
  actor_name: string | null;
  prev_due_date: string;
  prev_last_completed_at: string | null;
  consumed_inventory_id: string | null;
  consumed_quantity: number;
  synced_health_record_id: string | null;
  reverted_at: string | null;
  notes: string | null;
  created_at: string;
}

export interface LowStockWarning {
  inventory_id: string;
  name: string;
  remaining_quantity: number;
  unit: string;
  low_stock_threshold: number;
}

export interface CompleteScheduleResult {
  log: CareLogRow;
  schedule: CareScheduleRow;
  low_stock_warning: LowStockWarning | null;
}

export interface InventoryItemRow {
  id: string;
  name: string;
  category: string;
  quantity: number;
  unit: string;
  low_stock_threshold: number;
  expiry_date: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

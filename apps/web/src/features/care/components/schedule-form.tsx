import { Plus } from "lucide-react";
import type { FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { ChoiceSelect } from "@/components/ui/choice-select";
import type { PetWithSummary } from "@/lib/types/pet";
import { SCHEDULE_CATEGORIES, SHARED_TARGET, type ScheduleFormState } from "../care-rules";
import type { InventoryItemRow } from "../types";
import { submittedNumbersHold } from "@/lib/number-grid";
import { LoadingField } from "@/components/ui/loading-placeholder";
import { NumberInput } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

export function ScheduleForm({
  title,
  form,
  onChange,
  pets,
  inventory,
  inventoryRead,
  pending,
  onSubmit,
}: {
  title: string;
  form: ScheduleFormState;
  onChange(form: ScheduleFormState): void;
  pets: readonly PetWithSummary[];
  inventory: readonly InventoryItemRow[];
  /** The stock list has not answered yet: its choice would read as no stock at all. */
  inventoryRead: ReadState;
  pending: boolean;
  onSubmit(): void;
}) {
  const set = <K extends keyof ScheduleFormState>(key: K, value: ScheduleFormState[K]) => onChange({ ...form, [key]: value });
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };

  return (
    <Card title={title} testId="schedule-form">
      <form onSubmit={submit} className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
        <Field label="對象">
          <select
            className={inputClass}
            value={form.target}
            onChange={(e) => set("target", e.target.value)}
            title={pets.find((pet) => pet.id === form.target)?.name}
            data-testid="schedule-target"
          >
            {pets.map((pet) => (
              <option key={pet.id} value={pet.id}>
                {pet.name}
              </option>
            ))}
            <option value={SHARED_TARGET}>全家庭公用</option>
          </select>
        </Field>
        <Field label="任務名稱 *" className="sm:col-span-1 lg:col-span-2">
          <input
            className={inputClass}
            required
            value={form.title}
            placeholder="例如：每月體內外驅蟲、清洗飲水機濾網"
            onChange={(e) => set("title", e.target.value)}
            data-testid="schedule-title"
          />
        </Field>
        <Field label="分類">
          <ChoiceSelect value={form.category} choices={SCHEDULE_CATEGORIES} onValue={(v) => set("category", v)} />
        </Field>
        <Field label={form.isOneTime ? "一次性行程" : "間隔天數 *"}>
          <NumberInput
            className={inputClass}
            min={1}
            required={!form.isOneTime}
            disabled={form.isOneTime}
            value={form.isOneTime ? "0" : form.intervalDays}
            onChange={(e) => set("intervalDays", e.target.value)}
            data-testid="schedule-interval"
          />
        </Field>
        <Field label="下次到期日 *">
          <input
            className={inputClass}
            type="date"
            required
            value={form.nextDueDate}
            onChange={(e) => set("nextDueDate", e.target.value)}
            data-testid="schedule-due"
          />
        </Field>
        <Field label="順延模式">
          <select className={inputClass} value={form.recurrenceMode} onChange={(e) => set("recurrenceMode", e.target.value)}>
            <option value="dynamic">動態（依完成日）</option>
            <option value="fixed">固定（依計畫日）</option>
          </select>
        </Field>
        <Field label="連動扣減庫存">
          <ReadGate read={inventoryRead} placeholder={<LoadingField />}>
            <select
              className={inputClass}
              value={form.linkedInventoryId}
              onChange={(e) => set("linkedInventoryId", e.target.value)}
              data-testid="schedule-linked-item"
            >
              <option value="">不連動庫存</option>
              {inventory.map((item) => (
                <option key={item.id} value={item.id}>
                  {`${item.name}（剩 ${item.quantity} ${item.unit}）`}
                </option>
              ))}
            </select>
          </ReadGate>
        </Field>
        <Field label="每次消耗量">
          <NumberInput
            className={inputClass}
            step={0.5}
            min={0}
            disabled={form.linkedInventoryId === ""}
            value={form.consumeQuantity}
            onChange={(e) => set("consumeQuantity", e.target.value)}
            data-testid="schedule-consume"
          />
        </Field>
        <Field label="每日提醒時段（可填多次，如 08:00, 20:00）">
          <input
            className={inputClass}
            value={form.remindTimes}
            placeholder="08:00, 20:00"
            onChange={(e) => set("remindTimes", e.target.value)}
            data-testid="schedule-times"
          />
        </Field>
        <div className="flex flex-wrap items-center gap-x-5 gap-y-2 sm:col-span-2 lg:col-span-3">
          <label className="inline-flex items-center gap-2 text-sm text-slate-700">
            <input
              type="checkbox"
              checked={form.isOneTime}
              onChange={(e) => set("isOneTime", e.target.checked)}
              data-testid="schedule-one-time"
            />
            一次性預約 / 回診 / 紀念日
          </label>
          <label className="inline-flex items-center gap-2 text-sm text-slate-700">
            <input
              type="checkbox"
              checked={form.syncToHealthRecord}
              onChange={(e) => set("syncToHealthRecord", e.target.checked)}
            />
            同步醫療紀錄
          </label>
          <Button type="submit" disabled={pending} className="ml-auto" data-testid="schedule-submit">
            <Plus size={16} aria-hidden="true" />
            新增排程
          </Button>
        </div>
      </form>
    </Card>
  );
}

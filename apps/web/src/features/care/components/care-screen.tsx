import { Box, CalendarClock } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNoteInSight } from "@/components/ui/note-in-sight";
import { EmptyState } from "@/components/ui/empty-state";
import { Tabs } from "@/components/ui/tabs";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useLocalToday, useNewLocalDay } from "@/lib/use-local-today";
import { localDateText } from "@/lib/formatters";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import { useCompleteSchedule } from "../api/complete-schedule";
import { useCreateInventoryItem } from "../api/create-inventory-item";
import { useCreateSchedule } from "../api/create-schedule";
import { useDeleteCareLog } from "../api/delete-care-log";
import { useDeleteInventoryItem } from "../api/delete-inventory-item";
import { useDeleteSchedule } from "../api/delete-schedule";
import { useCareLogs } from "../api/get-care-logs";
import { useInventory } from "../api/get-inventory";
import { useSchedules } from "../api/get-schedules";
import { useSnoozeSchedule } from "../api/snooze-schedule";
import { useUndoCareLog } from "../api/undo-care-log";
import { useStepInventoryQuantity } from "../api/update-inventory-quantity";
import {
  SHARED_TARGET,
  initialInventoryForm,
  initialScheduleForm,
  inventoryRequest,
  lowStockLine,
  scheduleFormAfterCreate,
  scheduleRequest,
} from "../care-rules";
import type { CareScheduleDto } from "../types";
import { InventoryForm } from "./inventory-form";
import { InventoryItemCard } from "./inventory-item-card";
import { RecentLogsCard } from "./recent-logs-card";
import { ScheduleCard } from "./schedule-card";
import { ScheduleForm } from "./schedule-form";
import { UndoToast } from "./undo-toast";
import { useFirstKnown } from "@/lib/use-first-known";
import { LoadingLines } from "@/components/ui/loading-placeholder";

type CareTab = "schedules" | "inventory";

const TOAST_MS = 5000;

/** Each check-in makes a new toast object, which starts its own 5 seconds. */
interface Toast {
  logId: string;
  title: string;
  lowStockLine: string | null;
}

export function CareScreen({ pets, selectedPet }: { pets: readonly PetWithSummary[]; selectedPet: PetWithSummary | null }) {
  const { dict } = useLanguage();
  const [tab, setTab] = useState<CareTab>("schedules");
  const [error, setError] = useState<string | null>(null);
  // It stands above the forms and lists whose writes raise it.
  const errorBox = useRef<HTMLDivElement>(null);
  useNoteInSight(errorBox, error);
  // Why the last snooze, stock change or delete did not go through, shown on the card or row it came from.
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const [toast, setToast] = useState<Toast | null>(null);
  // The target pet follows the frame's choice only when the screen opens.
  const [scheduleForm, setScheduleForm] = useState(() => initialScheduleForm(selectedPet?.id ?? null, localDateText()));
  // Opened before the pet list answered: an untouched target takes the selected pet once it is known.
  useFirstKnown(selectedPet?.id, (petId) => setScheduleForm((f) => (f.target === SHARED_TARGET ? { ...f, target: petId } : f)));
  // A first due date still on the day the form opened on turns with the local date.
  useNewLocalDay((ended, today) => setScheduleForm((f) => (f.nextDueDate === ended ? { ...f, nextDueDate: today } : f)));
  const [inventoryForm, setInventoryForm] = useState(initialInventoryForm);

  // A failed list reads as empty, without an error; one not yet answered shows grey bars, not "none yet".
  const schedulesQuery = useSchedules();
  const logsQuery = useCareLogs();
  const inventoryQuery = useInventory();
  const schedules = schedulesQuery.data ?? [];
  const logs = logsQuery.data ?? [];
  const inventory = inventoryQuery.data ?? [];

  const createSchedule = useCreateSchedule();
  const deleteSchedule = useDeleteSchedule();
  const complete = useCompleteSchedule();
  const snooze = useSnoozeSchedule();
  const undo = useUndoCareLog();
  const deleteLog = useDeleteCareLog();
  const createItem = useCreateInventoryItem();
  const stepQuantity = useStepInventoryQuantity();
  const deleteItem = useDeleteInventoryItem();

  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(null), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  // Due chips turn at local midnight while the screen stays open.
  const today = useLocalToday();

  const submitSchedule = () => {
    setError(null);
    createSchedule.mutate(scheduleRequest(scheduleForm), {
      onSuccess: () => setScheduleForm(scheduleFormAfterCreate),
      onError: (err) => setError(errorMessage(err, "建立護理任務失敗")),
    });
  };

  const onRow = (rowId: string, fallback: string, write: () => Promise<unknown>) =>
    void reportingFailure(reportOnRow(setRowFailure, rowId), fallback, write);

  // A refusal stands on the task's card, where the button was pressed, until the next try of the list.
  const checkIn = (schedule: CareScheduleDto) =>
    onRow(schedule.id, "打卡失敗", async () => {
      const result = await complete.mutateAsync({ scheduleId: schedule.id, completedAt: localDateText() });
      setToast({ logId: result.log.id, title: schedule.title, lowStockLine: lowStockLine(result.low_stock_warning) });
    });

  // Each press is its own request: a second press before the first answer gets its own (server) message.
  const undoLog = async (logId: string) => {
    try {
      await undo.mutateAsync(logId);
      setToast(null);
    } catch (err) {
      setError(errorMessage(err, "撤銷失敗"));
    }
  };

  const submitItem = () => {
    setError(null);
    createItem.mutate(inventoryRequest(inventoryForm), {
      onSuccess: () => setInventoryForm((form) => ({ ...form, name: "", expiryDate: "" })),
      onError: (err) => setError(errorMessage(err, "新增庫存失敗")),
    });
  };

  return (
    <div className="mx-auto max-w-5xl space-y-4" data-testid="care-screen">
      <header className="flex flex-col gap-3 lg:flex-row lg:flex-wrap lg:items-end lg:justify-between">
        {/* The title takes what the controls leave; when that is too little, the controls move below it
            in one row instead of squeezing their tabs onto two. */}
        <div className="min-w-0 lg:min-w-[16rem] lg:flex-1">
          <h1 className="text-2xl font-bold text-slate-900">{dict.care.title}</h1>
          <p className="mt-1 text-sm text-slate-500">{dict.care.subtitle}</p>
        </div>
        <Tabs<CareTab>
          tabs={[
            {
              id: "schedules",
              icon: CalendarClock,
              label: schedulesQuery.isLoading ? dict.care.tabSchedules : `${dict.care.tabSchedules} (${schedules.length})`,
            },
            { id: "inventory", icon: Box, label: dict.care.tabInventory },
          ]}
          active={tab}
          onChange={setTab}
        />
      </header>

      {error && (
        <div
          ref={errorBox}
          role="alert"
          className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-2.5 text-sm text-rose-700"
          data-testid="care-error"
        >
          {error}
        </div>
      )}

      {tab === "schedules" ? (
        <div className="space-y-4">
          <ScheduleForm
            title="新增週期護理任務"
            form={scheduleForm}
            onChange={setScheduleForm}
            pets={pets}
            inventory={inventory}
            inventoryLoading={inventoryQuery.isLoading}
            pending={createSchedule.isPending}
            onSubmit={submitSchedule}
          />
          {schedulesQuery.isLoading ? (
            <LoadingLines />
          ) : schedules.length === 0 ? (
            <EmptyState message="尚未建立週期護理排程" />
          ) : (
            <ul className="space-y-3" data-testid="schedule-list">
              {schedules.map((schedule) => (
                <ScheduleCard
                  key={schedule.id}
                  schedule={schedule}
                  petName={schedule.pet_id === null ? undefined : pets.find((p) => p.id === schedule.pet_id)?.name}
                  linkedItem={inventory.find((item) => item.id === schedule.linked_inventory_id)}
                  today={today}
                  checkInPending={complete.isPending || !schedulesQuery.current}
                  staleNote={schedulesQuery.current ? null : dict.care.staleList}
                  onCheckIn={() => checkIn(schedule)}
                  onSnooze={() => onRow(schedule.id, "推遲失敗", () => snooze.mutateAsync({ scheduleId: schedule.id, days: 2 }))}
                  onDelete={() => onRow(schedule.id, "刪除護理任務失敗", () => deleteSchedule.mutateAsync(schedule.id))}
                  failure={failureOn(rowFailure, schedule.id)}
                />
              ))}
            </ul>
          )}
          <RecentLogsCard
            title="近期打卡紀錄（支援誤觸一鍵撤銷）"
            logs={logs}
            loading={logsQuery.isLoading}
            schedules={schedules}
            undoPending={undo.isPending || !logsQuery.current}
            staleNote={logsQuery.current ? null : dict.care.staleList}
            deletePending={deleteLog.isPending}
            onUndo={(logId) => void undoLog(logId)}
            onDelete={(logId) => onRow(logId, "刪除打卡紀錄失敗", () => deleteLog.mutateAsync(logId))}
            failure={rowFailure}
          />
        </div>
      ) : (
        <div className="space-y-4">
          <InventoryForm
            title="新增庫存品項"
            form={inventoryForm}
            onChange={setInventoryForm}
            pending={createItem.isPending}
            onSubmit={submitItem}
          />
          {inventoryQuery.isLoading ? (
            <LoadingLines />
          ) : inventory.length === 0 ? (
            <EmptyState message="尚無庫存品項" />
          ) : (
            <ul className="grid grid-cols-1 gap-3 md:grid-cols-2" data-testid="inventory-list">
              {inventory.map((item) => (
                <InventoryItemCard
                  key={item.id}
                  item={item}
                  onStep={(step) => onRow(item.id, "更新庫存失敗", () => stepQuantity.mutateAsync({ itemId: item.id, step }))}
                  onDelete={() => onRow(item.id, "刪除庫存品項失敗", () => deleteItem.mutateAsync(item.id))}
                  failure={failureOn(rowFailure, item.id)}
                />
              ))}
            </ul>
          )}
        </div>
      )}

      {toast && <UndoToast title={toast.title} lowStockLine={toast.lowStockLine} onUndo={() => void undoLog(toast.logId)} />}
    </div>
  );
}

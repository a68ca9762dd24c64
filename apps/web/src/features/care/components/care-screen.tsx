import { useQueryClient } from "@tanstack/react-query";
import { Box, CalendarClock } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNoteInSight } from "@/components/ui/note-in-sight";
import { EmptyState } from "@/components/ui/empty-state";
import { Tabs } from "@/components/ui/tabs";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useLocalToday, useNewLocalDay } from "@/lib/use-local-today";
import { localDateText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { freshList, listIsCurrent, type FreshList } from "@/lib/live-lists";
import { careKeys } from "@/lib/query-keys";
import { countSuffix, readState } from "@/lib/react-query";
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
  sameOccurrence,
  scheduleFormAfterCreate,
  scheduleRequest,
} from "../care-rules";
import type { CareLogRow, CareScheduleDto } from "../types";
import { InventoryForm } from "./inventory-form";
import { InventoryItemCard } from "./inventory-item-card";
import { RecentLogsCard } from "./recent-logs-card";
import { ScheduleCard } from "./schedule-card";
import { ScheduleForm } from "./schedule-form";
import { UndoToast } from "./undo-toast";
import { useFirstKnown } from "@/lib/use-first-known";
import { ReadGate } from "@/components/ui/read-failure";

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

  // A list not yet answered shows grey bars, one whose read failed its reason, never "none yet".
  const schedulesQuery = useSchedules();
  const logsQuery = useCareLogs();
  const inventoryQuery = useInventory();
  const schedules = schedulesQuery.data ?? [];
  const logs = logsQuery.data ?? [];
  const inventory = inventoryQuery.data ?? [];
  const schedulesRead = readState(schedulesQuery);
  const inventoryRead = readState(inventoryQuery);
  const queryClient = useQueryClient();
  // The check-in of each task still on its way: a second press of its card waits for its outcome.
  const checkInsOnTheirWay = useRef(new Map<string, Promise<unknown>>());
  // The row whose press waits for its list to be read again.
  const [heldRow, setHeldRow] = useState<string | null>(null);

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

  /**
   * The list a press on `rowId` acts on. A press that comes while the list may be older than a change made
   * elsewhere (the window just came back) or while a write of the row is still on its way waits for the list
   * read afresh, saying so on the row; it is not sent when that read fails.
   */
  const listForPress = async <T,>(rowId: string, queryKey: readonly unknown[], before?: Promise<unknown>) => {
    if (!before && listIsCurrent(queryClient, queryKey)) return null;
    setHeldRow(rowId);
    let fresh: FreshList<T>;
    try {
      fresh = await freshList<T>(queryClient, queryKey, before);
    } finally {
      setHeldRow((row) => (row === rowId ? null : row));
    }
    if ("failure" in fresh) throw new Error(fillTemplate(dict.care.pressNotSent, { reason: fresh.failure }));
    return fresh.rows;
  };

  // A refusal stands on the task's card, where the button was pressed, until the next try of the list. A press on
  // a card read before the window came back, or after a check-in of it whose answer was lost, is made only when the
  // task read afresh still stands where the card showed it.
  const checkIn = (shown: CareScheduleDto) =>
    onRow(shown.id, "打卡失敗", async () => {
      let schedule = shown;
      const fresh = await listForPress<CareScheduleDto[]>(
        shown.id,
        careKeys.schedules(),
        checkInsOnTheirWay.current.get(shown.id),
      );
      if (fresh) {
        const now = fresh.find((s) => s.id === shown.id);
        if (!now) throw new Error(dict.care.goneMeanwhile);
        if (!sameOccurrence(shown, now)) throw new Error(dict.care.changedMeanwhile);
        schedule = now;
      }
      const request = complete.mutateAsync({ scheduleId: schedule.id, completedAt: localDateText() });
      const onItsWay = checkInsOnTheirWay.current;
      onItsWay.set(schedule.id, request);
      try {
        const result = await request;
        setToast({ logId: result.log.id, title: schedule.title, lowStockLine: lowStockLine(result.low_stock_warning) });
      } finally {
        if (onItsWay.get(schedule.id) === request) onItsWay.delete(schedule.id);
      }
    });

  // Each press is its own request: a second press before the first answer gets its own (server) message. A press
  // on a list read before the window came back is made only when the check-in read afresh is still not undone.
  const undoLog = async (logId: string) => {
    try {
      const fresh = await listForPress<CareLogRow[]>(logId, careKeys.logs());
      const now = fresh?.find((l) => l.id === logId);
      if (fresh && (!now || now.reverted_at !== null)) throw new Error(dict.care.undoneMeanwhile);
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
              label: `${dict.care.tabSchedules}${countSuffix(schedulesQuery, schedules.length)}`,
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
            inventoryRead={inventoryRead}
            pending={createSchedule.isPending}
            onSubmit={submitSchedule}
          />
          <ReadGate read={schedulesRead}>
            {schedules.length === 0 ? (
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
                    // Held only while a check-in is being sent: one whose answer was lost, or a list being read
                    // again, takes the press and holds it.
                    checkInPending={complete.isPending && !complete.isSettling}
                    heldNote={heldRow === schedule.id ? dict.care.heldPress : null}
                    onCheckIn={() => checkIn(schedule)}
                    onSnooze={() =>
                      onRow(schedule.id, "推遲失敗", () => snooze.mutateAsync({ scheduleId: schedule.id, days: 2 }))
                    }
                    onDelete={() => onRow(schedule.id, "刪除護理任務失敗", () => deleteSchedule.mutateAsync(schedule.id))}
                    failure={failureOn(rowFailure, schedule.id)}
                  />
                ))}
              </ul>
            )}
          </ReadGate>
          <RecentLogsCard
            title="近期打卡紀錄（支援誤觸一鍵撤銷）"
            logs={logs}
            read={readState(logsQuery)}
            schedules={schedules}
            undoPending={undo.isPending && !undo.isSettling}
            heldLog={heldRow}
            heldNote={dict.care.heldPress}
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
          <ReadGate read={inventoryRead}>
            {inventory.length === 0 ? (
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
          </ReadGate>
        </div>
      )}

      {toast && <UndoToast title={toast.title} lowStockLine={toast.lowStockLine} onUndo={() => void undoLog(toast.logId)} />}
    </div>
  );
}

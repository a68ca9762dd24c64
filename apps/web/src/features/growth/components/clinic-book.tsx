import { Building2, Globe, MapPin, Phone, Plus, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { inputClass } from "@/components/ui/field";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { openLink } from "@/lib/open-link";
import { useCreateVetClinic } from "../api/create-vet-clinic";
import { useDeleteVetClinic } from "../api/delete-vet-clinic";
import { useVetClinics, type VetClinicRow } from "../api/get-vet-clinics";
import { textOrNull } from "../vault-rules";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

const EMPTY_FORM = { name: "", phone: "", primaryVet: "", hours: "", address: "", website: "" };

function ClinicRow({ clinic, onDelete, failure }: { clinic: VetClinicRow; onDelete(): void; failure: string | null }) {
  const link = "inline-flex items-center gap-1 text-sm font-medium text-teal-700 hover:underline";
  return (
    <li className="flex flex-wrap items-start gap-3 py-3" data-testid="clinic-row">
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-semibold text-slate-900">{clinic.name}</span>
          {clinic.primary_vet && (
            <span className="rounded-full bg-teal-50 px-2 py-0.5 text-xs text-teal-700">{clinic.primary_vet}</span>
          )}
        </div>
        {(clinic.phone || clinic.website) && (
          <div className="flex flex-wrap items-center gap-x-4 gap-y-1">
            {clinic.phone && (
              <button type="button" className={link} onClick={() => void openLink(`tel:${clinic.phone}`)}>
                <Phone size={14} aria-hidden="true" />
                {clinic.phone}
              </button>
            )}
            {clinic.website && (
              // The opener applies its own allow-list: a text it refuses opens nothing.
              <button
                type="button"
                className={link}
                title={clinic.website}
                onClick={() => void openLink(clinic.website).catch(() => undefined)}
              >
                <Globe size={14} aria-hidden="true" />
                預約 / 官網
              </button>
            )}
          </div>
        )}
        {clinic.hours && <div className="text-xs text-slate-500">營業時間：{clinic.hours}</div>}
        {clinic.address && (
          <div className="flex items-start gap-1 text-xs text-slate-500">
            <MapPin size={13} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span className="min-w-0 break-words">{clinic.address}</span>
          </div>
        )}
      </div>
      <IconButton label="刪除" tone="danger" size="md" onClick={onDelete}>
        <Trash2 size={16} />
      </IconButton>
      <FailureNote message={failure} className="basis-full" />
    </li>
  );
}

export function ClinicBook() {
  const clinicsQuery = useVetClinics();
  const clinics = clinicsQuery.data ?? [];
  const create = useCreateVetClinic();
  const remove = useDeleteVetClinic();
  const [form, setForm] = useState(EMPTY_FORM);
  // Why the last add did not go through, shown in the form; why the last delete did not, on its row.
  const [formError, setFormError] = useState<string | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const set = (key: keyof typeof EMPTY_FORM) => (e: { target: { value: string } }) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (form.name.trim() === "") return;
    // A refused add keeps what was typed, and says why.
    void reportingFailure(setFormError, "新增獸醫院失敗", async () => {
      await create.mutateAsync({
        name: form.name.trim(),
        phone: textOrNull(form.phone),
        primary_vet: textOrNull(form.primaryVet),
        hours: textOrNull(form.hours),
        address: textOrNull(form.address),
        website: textOrNull(form.website),
      });
      setForm(EMPTY_FORM);
    });
  };

  return (
    <Card
      title="常用獸醫院聯絡簿"
      icon={<Building2 size={18} className="text-teal-700" aria-hidden="true" />}
      testId="clinic-book"
    >
      <form onSubmit={submit} className="grid gap-2 sm:grid-cols-2" aria-label="新增獸醫院">
        <input
          required
          className={inputClass}
          placeholder="院所名稱 *（如：森林動物醫院）"
          aria-label="院所名稱"
          value={form.name}
          onChange={set("name")}
        />
        <input
          className={inputClass}
          placeholder="聯絡電話（如：02-2345-6789）"
          aria-label="聯絡電話"
          value={form.phone}
          onChange={set("phone")}
        />
        <input
          className={inputClass}
          placeholder="主治醫師（如：林醫師）"
          aria-label="主治醫師"
          value={form.primaryVet}
          onChange={set("primaryVet")}
        />
        <input
          className={inputClass}
          placeholder="看診時間（如：10:00–21:00 週三休）"
          aria-label="看診時間"
          value={form.hours}
          onChange={set("hours")}
        />
        <input
          className={`${inputClass} sm:col-span-2`}
          placeholder="地址"
          aria-label="地址"
          value={form.address}
          onChange={set("address")}
        />
        <input
          className={inputClass}
          placeholder="官網 / 預約網址 (https://...)"
          aria-label="官網 / 預約網址"
          value={form.website}
          onChange={set("website")}
        />
        <FailureNote message={formError} className="sm:col-span-2" />
        <Button type="submit" disabled={create.isPending}>
          <Plus size={16} aria-hidden="true" />
          新增獸醫院
        </Button>
      </form>
      <ReadGate read={readState(clinicsQuery)}>
        {clinics.length === 0 ? (
          <p className="mt-4 rounded-xl bg-slate-50 px-4 py-6 text-center text-sm text-slate-500">尚未新增常用獸醫院</p>
        ) : (
          <ul className="mt-3 divide-y divide-slate-100">
            {clinics.map((clinic) => (
              <ClinicRow
                key={clinic.id}
                clinic={clinic}
                onDelete={() =>
                  void reportingFailure(reportOnRow(setRowFailure, clinic.id), "刪除獸醫院失敗", () =>
                    remove.mutateAsync(clinic.id),
                  )
                }
                failure={failureOn(rowFailure, clinic.id)}
              />
            ))}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}

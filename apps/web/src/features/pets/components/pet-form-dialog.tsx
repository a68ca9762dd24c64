import { Upload } from "lucide-react";
import { useRef, useState, type ChangeEvent, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { PetAvatar } from "@/components/pet-avatar";
import { Button } from "@/components/ui/button";
import { Dialog } from "@/components/ui/dialog";
import { FailureNote } from "@/components/ui/failure-note";
import { Field, inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { uploadFile } from "@/lib/image-upload";
import { speciesProfile, speciesProfiles } from "@/lib/species-profiles";
import type { PetFormValues } from "../pet-form";

export function PetFormDialog({
  editingName,
  values,
  onChange,
  error,
  onError,
  saving,
  onClose,
  onSubmit,
}: {
  /** The edited pet's name, or null when creating. */
  editingName: string | null;
  values: PetFormValues;
  onChange: Dispatch<SetStateAction<PetFormValues>>;
  error: string | null;
  onError(message: string): void;
  saving: boolean;
  onClose(): void;
  onSubmit(): void;
}) {
  const [uploading, setUploading] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const editing = editingName !== null;
  const profile = speciesProfile(values.species);
  const set = <K extends keyof PetFormValues>(key: K, value: PetFormValues[K]) => onChange({ ...values, [key]: value });

  const chooseSpecies = (species: string) => {
    // A new pet takes the species' usual unit; an existing pet keeps the unit its weights are shown in.
    const next = { ...values, species };
    if (!editing) next.weight_unit = speciesProfile(species).defaultWeightUnit;
    onChange(next);
  };

  const upload = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    setUploading(true);
    try {
      const reply = await uploadFile(file);
      // The user may have typed while the file was on its way: change only the avatar.
      onChange((current) => ({ ...current, avatar_url: reply.url }));
    } catch (err) {
      onError(errorMessage(err, "頭像上傳失敗"));
    } finally {
      setUploading(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };

  return (
    <Dialog title={editing ? `編輯「${editingName}」` : "新增寵物檔案"} onClose={onClose} closeLabel="關閉">
      <form onSubmit={submit} className="space-y-4" data-testid="pet-form">
        <div className="flex items-center gap-4">
          <PetAvatar avatarUrl={values.avatar_url} species={values.species} name="" size="md" testId="avatar-preview" />
          <Button variant="secondary" disabled={uploading} onClick={() => fileInput.current?.click()}>
            <Upload size={15} />
            {uploading ? "上傳中..." : "上傳寵物頭像"}
          </Button>
          <input
            ref={fileInput}
            type="file"
            accept="image/*,.heic,.heif,.avif,.jfif"
            className="hidden"
            data-testid="avatar-input"
            onChange={upload}
          />
        </div>
        <div className="grid gap-3 sm:grid-cols-2">
          <Field label="名字 *">
            <input
              required
              autoFocus
              value={values.name}
              placeholder="例如：麻糬"
              onChange={(e) => set("name", e.target.value)}
              className={inputClass}
            />
          </Field>
          <Field label="物種 *">
            <select value={values.species} onChange={(e) => chooseSpecies(e.target.value)} className={inputClass}>
              {speciesProfiles().map((p) => (
                <option key={p.id} value={p.id}>
                  {p.label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="品種 / 品系">
            <input
              value={values.breed}
              placeholder={profile.breedPlaceholder}
              onChange={(e) => set("breed", e.target.value)}
              className={inputClass}
            />
          </Field>
          <Field label="性別">
            <select value={values.gender} onChange={(e) => set("gender", e.target.value)} className={inputClass}>
              <option value="male">男生</option>
              <option value="female">女生</option>
              <option value="unknown">未知</option>
            </select>
          </Field>
          <Field label="出生日期">
            <input
              type="date"
              value={values.birth_date}
              onChange={(e) => set("birth_date", e.target.value)}
              className={inputClass}
            />
          </Field>
          <Field label="領養 / 到家日期">
            <input
              type="date"
              value={values.adoption_date}
              onChange={(e) => set("adoption_date", e.target.value)}
              className={inputClass}
            />
          </Field>
          {profile.usesWeight && (
            <Field label="預設體重單位" className="sm:col-span-2">
              <select value={values.weight_unit} onChange={(e) => set("weight_unit", e.target.value)} className={inputClass}>
                <option value="kg">公斤 (kg)</option>
                <option value="g">公克 (g・小寵/鳥/龜/爬蟲/昆蟲)</option>
                <option value="lb">磅 (lb)</option>
              </select>
            </Field>
          )}
        </div>
        {profile.showNeutered && (
          <div className="flex flex-wrap items-center gap-x-4 gap-y-2 rounded-xl bg-slate-50 px-3 py-2.5">
            <label className="inline-flex items-center gap-2 text-sm text-slate-700">
              <input
                type="checkbox"
                checked={values.neutered}
                onChange={(e) => set("neutered", e.target.checked)}
                className="h-4 w-4 accent-teal-600"
              />
              已完成結紮
            </label>
            {values.neutered && (
              <label className="flex items-center gap-2 text-sm text-slate-600">
                結紮日期
                <input
                  type="date"
                  value={values.neutered_date}
                  onChange={(e) => set("neutered_date", e.target.value)}
                  className={`${inputClass} w-auto py-1.5`}
                />
              </label>
            )}
          </div>
        )}
        <Field label={profile.idFieldLabel}>
          <input
            value={values.microchip_id}
            placeholder={profile.idFieldPlaceholder}
            onChange={(e) => set("microchip_id", e.target.value)}
            className={inputClass}
          />
        </Field>
        <Field label="備註">
          <textarea
            rows={2}
            value={values.notes}
            placeholder="過敏史、個性或照護注意事項"
            onChange={(e) => set("notes", e.target.value)}
            className={`${inputClass} resize-none`}
          />
        </Field>
        {/* Beside the buttons that raised it, scrolled into sight in a long form on a phone. */}
        <FailureNote message={error} inSight />
        <div className="flex justify-end gap-2 pt-1">
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button type="submit" disabled={saving || uploading}>
            {editing ? "儲存變更" : "建立檔案"}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

import { Card } from "@/components/ui/card";
import type { SymptomPreset } from "@/lib/species-profiles";

const CHIPS = 4;

/** The species' quick symptoms for animals without the energy rings. */
export function TemplateCard({
  speciesLabel,
  presets,
  onShowAll,
  onPick,
}: {
  speciesLabel: string;
  presets: readonly SymptomPreset[];
  onShowAll(): void;
  onPick(preset: SymptomPreset): void;
}) {
  return (
    <Card
      title={`物種動態模板 · ${speciesLabel}`}
      action={
        <button type="button" onClick={onShowAll} className="shrink-0 text-xs font-medium text-teal-700 hover:underline">
          全部 {presets.length} 項 ↓
        </button>
      }
      testId="template-card"
    >
      <div className="flex flex-wrap gap-2">
        {presets.slice(0, CHIPS).map((preset) => (
          <button
            key={preset.label}
            type="button"
            onClick={() => onPick(preset)}
            className="rounded-full border border-teal-200 bg-teal-50 px-3 py-1 text-xs font-medium text-teal-800 transition hover:bg-teal-100"
          >
            + {preset.label}
          </button>
        ))}
      </div>
    </Card>
  );
}

import { useState } from "react";
import { ArrowLeft, Printer } from "lucide-react";
import { Button } from "@/components/ui/button";
import { FailureNote } from "@/components/ui/failure-note";
import { ReadFailure } from "@/components/ui/read-failure";
import { errorMessage } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import { printPage } from "@/lib/print";
import { useVetCard } from "../api/get-vet-card";
import { VetCardSheet } from "./vet-card-sheet";

/** The vet card tab: a printable one-page summary of the selected pet. */
export function VetCardPage({ pet, onBack }: { pet: { id: string } | null; onBack(): void }) {
  const card = useVetCard(pet?.id ?? "");
  const { dict } = useLanguage();
  // A refused print (a PDF that could not be written, say) is said under the button.
  const [printError, setPrintError] = useState<string | null>(null);
  const onPrint = () => {
    setPrintError(null);
    printPage().catch((err: unknown) => setPrintError(errorMessage(err, dict.common.printFailed)));
  };
  if (!pet) return <p className="mx-auto max-w-3xl text-center text-sm text-slate-500">請先選擇一隻寵物。</p>;

  return (
    <div className="mx-auto max-w-3xl space-y-4">
      <div className="no-print flex items-center justify-between gap-2">
        <Button variant="secondary" onClick={onBack}>
          <ArrowLeft size={15} aria-hidden="true" />
          返回成長與醫療
        </Button>
        <Button onClick={onPrint} data-testid="vet-card-print">
          <Printer size={15} aria-hidden="true" />
          列印 / 匯出 PDF
        </Button>
      </div>
      <FailureNote message={printError} className="no-print" />
      {card.data ? (
        <VetCardSheet card={card.data} />
      ) : card.isError ? (
        <ReadFailure reason={errorMessage(card.error, "無法載入就醫摘要卡")} />
      ) : (
        <div className="rounded-2xl border border-slate-200 bg-white px-6 py-10 text-center text-sm text-slate-500 shadow-sm">
          正在彙整就醫健康摘要卡...
        </div>
      )}
    </div>
  );
}

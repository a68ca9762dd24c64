import { download } from "@/lib/download";

/** The whole ledger as CSV, saved through the host or the browser; `failedText` as the helper takes it. */
export const downloadExpensesCsv = (failedText?: string) =>
  download("/api/v1/export/expenses.csv", "fernwhist-expenses.csv", { failedText });

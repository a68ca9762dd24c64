import { download } from "@/lib/download";

/** The whole ledger as CSV, saved through the host or the browser. */
export const downloadExpensesCsv = () => download("/api/v1/export/expenses.csv", "fernwhist-expenses.csv");

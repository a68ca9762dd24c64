import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { ExpenseDto } from "../types";
import { invalidateLedger } from "./invalidate-ledger";

/** The body the expense form sends, keys in this order. */
export interface ExpenseBody {
  pet_id: string | null;
  status: "paid" | "planned";
  expense_date: string;
  category: string;
  item_name: string;
  currency: string;
  original_amount_minor: number;
  discount_amount_minor: number;
  vendor: string | null;
}

export const createExpense = (body: ExpenseBody) =>
  apiRequest<ExpenseDto>("/api/v1/expenses", { method: "POST", body: jsonBody(body) });

export function useCreateExpense() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createExpense,
    // Not awaited: the form clears as soon as the server has the row, so what is typed for the next one
    // while the list refreshes is kept.
    onSuccess: () => {
      void invalidateLedger(queryClient);
    },
  });
}

import { useQueryClient } from "@tanstack/react-query";
import { refetchAfterChange, useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { InventoryItemRow } from "../types";
import { inventoryQueryOptions } from "./get-inventory";

export type CreateInventoryInput = Pick<
  InventoryItemRow,
  "name" | "category" | "quantity" | "unit" | "low_stock_threshold" | "expiry_date"
>;

export const createInventoryItem = (input: CreateInventoryInput) =>
  apiRequest<InventoryItemRow>("/api/v1/inventory", { method: "POST", body: jsonBody(input) });

export function useCreateInventoryItem() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createInventoryItem,
    onSuccess: () => refetchAfterChange(queryClient, inventoryQueryOptions().queryKey),
  });
}

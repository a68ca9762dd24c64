import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { InventoryItemRow } from "../types";
import { inventoryQueryOptions } from "./get-inventory";

export interface CreateInventoryInput {
  name: string;
  category: string;
  quantity: number;
  unit: string;
  low_stock_threshold: number;
  expiry_date: string | null;
}

export const createInventoryItem = (input: CreateInventoryInput) =>
  apiRequest<InventoryItemRow>("/api/v1/inventory", { method: "POST", body: jsonBody(input) });

export function useCreateInventoryItem() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: createInventoryItem,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: inventoryQueryOptions().queryKey }),
  });
}

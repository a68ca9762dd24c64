import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { InventoryItemRow } from "../types";
import { inventoryQueryOptions } from "./get-inventory";

export const updateInventoryQuantity = ({ itemId, quantity }: { itemId: string; quantity: number }) =>
  apiRequest<InventoryItemRow>(`/api/v1/inventory/${encodeURIComponent(itemId)}`, {
    method: "PATCH",
    body: jsonBody({ quantity }),
  });

export function useUpdateInventoryQuantity() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: updateInventoryQuantity,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: inventoryQueryOptions().queryKey }),
    onError: refreshAfterRefusal(queryClient),
  });
}

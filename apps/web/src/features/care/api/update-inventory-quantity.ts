import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest, jsonBody } from "@/lib/api-client";
import type { InventoryItemRow } from "../types";
import { inventoryQueryOptions } from "./get-inventory";

/**
 * A step of the stock, applied by the server to the quantity it holds: a restock or a check-in made on
 * another device since this page read its list is kept.
 */
export const stepInventoryQuantity = ({ itemId, step }: { itemId: string; step: 1 | -1 }) =>
  apiRequest<InventoryItemRow>(`/api/v1/inventory/${encodeURIComponent(itemId)}`, {
    method: "PATCH",
    body: jsonBody({ quantity_delta: step }),
  });

/** Each press is its own step (three taps of − are three units), so one still on its way drops none. */
export function useStepInventoryQuantity() {
  const queryClient = useQueryClient();
  return useWriteMutation(
    {
      mutationFn: stepInventoryQuantity,
      onSuccess: () => queryClient.invalidateQueries({ queryKey: inventoryQueryOptions().queryKey }),
      onError: refreshAfterRefusal(queryClient),
    },
    { eachPress: true },
  );
}

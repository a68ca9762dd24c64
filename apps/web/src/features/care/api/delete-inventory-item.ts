import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { refreshAfterRefusal } from "./refresh-after-check-in";
import { apiRequest } from "@/lib/api-client";
import { inventoryQueryOptions } from "./get-inventory";

export const deleteInventoryItem = (itemId: string) =>
  apiRequest<void>(`/api/v1/inventory/${encodeURIComponent(itemId)}`, { method: "DELETE" });

export function useDeleteInventoryItem() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: deleteInventoryItem,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: inventoryQueryOptions().queryKey }),
    onError: refreshAfterRefusal(queryClient),
  });
}

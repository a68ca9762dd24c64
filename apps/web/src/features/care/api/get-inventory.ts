import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import type { InventoryItemRow } from "../types";
import { careKeys } from "@/lib/query-keys";

export const getInventory = () => apiRequest<InventoryItemRow[]>("/api/v1/inventory");

export const inventoryQueryOptions = () => queryOptions({ queryKey: careKeys.inventory(), queryFn: getInventory });

/** Live items, low ones first, each group most recently changed first. */
export function useInventory() {
  return useQuery(inventoryQueryOptions());
}

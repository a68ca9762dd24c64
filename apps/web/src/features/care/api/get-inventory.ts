import { queryOptions } from "@tanstack/react-query";
import type { InventoryItemRow } from "../types";
import { careKeys } from "@/lib/query-keys";
import { liveListOptions, liveListRead, useLiveList } from "@/lib/live-lists";

export const inventoryQueryOptions = () =>
  queryOptions({
    queryKey: careKeys.inventory(),
    queryFn: liveListRead<InventoryItemRow[]>("/api/v1/inventory"),
    ...liveListOptions,
  });

/** Live items, low ones first, each group most recently changed first; a check-in on any device moves them. */
export function useInventory() {
  return useLiveList(inventoryQueryOptions());
}

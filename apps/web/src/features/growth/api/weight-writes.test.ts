import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { invalidateAfterWeightCreate } from "@/lib/api/create-weight";
import { invalidateAfterWeightDelete } from "./delete-weight";

const KEYS = {
  weights: ["weights", "P"],
  chart: ["growth-chart", "P"],
  alerts: ["weight-alerts", "P"],
  pets: ["pets"],
  otherChart: ["growth-chart", "Q"],
  healthRecords: ["health-records", "P"],
} as const;

describe("weight writes refresh what they change", () => {
  it.each<[string, typeof invalidateAfterWeightCreate, (keyof typeof KEYS)[]]>([
    ["a create", invalidateAfterWeightCreate, ["weights", "chart", "alerts", "pets"]],
    ["a delete", invalidateAfterWeightDelete, ["weights", "chart", "pets"]],
  ])("%s", async (_, invalidate, expected) => {
    const client = new QueryClient();
    for (const key of Object.values(KEYS)) client.setQueryData(key, []);
    await invalidate(client, "P");
    const stale = (Object.keys(KEYS) as (keyof typeof KEYS)[]).filter((name) => client.getQueryState(KEYS[name])?.isInvalidated);
    expect(stale).toEqual(expected);
  });
});

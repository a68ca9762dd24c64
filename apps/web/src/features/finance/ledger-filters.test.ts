import { QueryClientProvider } from "@tanstack/react-query";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/lib/react-query";
import { LedgerFilters } from "./components/ledger-filters";
import { NO_FILTER } from "./api/get-expenses";
import type { ExpenseDto, ExpenseFilter } from "./types";

const expense = (date: string) => ({ expense_date: date }) as ExpenseDto;

/** The year select's options, as "value:label", the empty "all years" option left out. */
function offeredYears(expenses: ExpenseDto[], filter: ExpenseFilter = NO_FILTER): string[] {
  const html = renderToStaticMarkup(
    createElement(
      QueryClientProvider,
      { client: createQueryClient() },
      createElement(LedgerFilters, { pets: [], filter, onChange: () => {}, expenses }),
    ),
  );
  const select = html.match(/<select[^>]*data-testid="filter-year"[^>]*>(.*?)<\/select>/)?.[1] ?? "";
  return [...select.matchAll(/<option value="(\d+)"[^>]*>([^<]*)<\/option>/g)].map((m) => `${m[1]}:${m[2]}`);
}

const years = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `${from + i}:${from + i} 年`);

describe("the ledger's year filter", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["a day of 2026", new Date(2026, 11, 16, 9), [], NO_FILTER, years(2024, 2027)],
    ["the first minutes of 2028 by the local clock", new Date(2028, 0, 1, 0, 5), [], NO_FILTER, years(2024, 2028)],
    [
      "a ledger holding planned costs of 2030",
      new Date(2028, 5, 1),
      [expense("2030-02-01"), expense("2025-01-01")],
      NO_FILTER,
      [...years(2024, 2028), "2030:2030 年"],
    ],
    // Records kept from before the journal's first offered year (an imported archive, an old vet bill).
    [
      "a ledger holding expenses of 2021 and 2022",
      new Date(2026, 5, 1),
      [expense("2021-07-01"), expense("2022-02-03")],
      NO_FILTER,
      ["2021:2021 年", "2022:2022 年", ...years(2024, 2027)],
    ],
    ["a chosen later year", new Date(2028, 5, 1), [], { ...NO_FILTER, year: "2031" }, [...years(2024, 2028), "2031:2031 年"]],
    ["a chosen month of a later year", new Date(2028, 5, 1), [], { ...NO_FILTER, month: "2029-04" }, years(2024, 2029)],
  ])("runs from 2024 through the current year: %s", (_name, now, expenses, filter, expected) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(now);
    expect(offeredYears(expenses, filter)).toEqual(expected);
  });
});

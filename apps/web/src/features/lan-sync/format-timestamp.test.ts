import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatTimestamp } from "./format-timestamp";

describe("formatTimestamp", () => {
  beforeEach(() => {
    vi.stubEnv("TZ", "Asia/Taipei");
  });
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    // The server's +00:00 form, shown in local time without the milliseconds.
    ["2026-12-13T00:35:12.480+00:00", "2026-12-13 08:35:12"],
    ["2026-12-31T23:59:59Z", "2027-01-01 07:59:59"],
    // Unreadable text keeps its digits.
    ["soon T later and more text here", "soon   later and mo"],
    ["2026-13-45T99:00:00", "2026-13-45 99:00:00"],
  ])("%s gives %s", (input, expected) => {
    expect(formatTimestamp(input)).toBe(expected);
  });
});

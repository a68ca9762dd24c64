import { describe, expect, it } from "vitest";
import { allowedExternalUrl } from "./open-link";

describe("allowedExternalUrl", () => {
  it.each([
    ["https://example.test/x", "https://example.test/x"],
    ["  http://example.test \n", "http://example.test"],
    ["tel:+886200000000", "tel:+886200000000"],
    ["mailto:vet@example.test", "mailto:vet@example.test"],
    ["http://", "http://"],
  ])("opens %j", (input, expected) => {
    expect(allowedExternalUrl(input)).toBe(expected);
  });

  it.each([
    "javascript:alert(1)",
    "HTTPS://example.test",
    "file:///etc/passwd",
    "ftp://host",
    "data:text/html,x",
    "tel",
    "",
    null,
  ])("refuses %j", (input) => {
    expect(allowedExternalUrl(input)).toBeNull();
  });
});

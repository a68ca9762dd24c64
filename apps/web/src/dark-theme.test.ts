// The dark theme remaps the light utility classes the screens use; a pale background or a deep text colour
// without a remap stays pale or deep on the dark canvas and turns unreadable.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { sourceFiles } from "./source-files";

const SRC = resolve(__dirname);

/** Pale backgrounds and deep text colours, with or without a hover prefix. */
const TINTED = /(?<=^|[\s"'`])(?:hover:)?(?:bg-[a-z]+-(?:50|100)|text-[a-z]+-(?:600|700|800|900|950))(?=$|[\s"'`])/g;

describe("dark theme", () => {
  it("remaps every pale background and deep text colour the screens use", () => {
    const css = readFileSync(join(SRC, "index.css"), "utf8");
    const used = new Set(sourceFiles(SRC).flatMap((file) => readFileSync(file, "utf8").match(TINTED) ?? []));
    const missing = [...used].filter((cls) => {
      const selector = `html.dark .${cls.replace(":", "\\:")}${cls.startsWith("hover:") ? ":hover" : ""}`;
      return !css.split(/[,{}]/).some((part) => part.trim() === selector);
    });
    expect(used.size).toBeGreaterThan(10);
    expect(missing.sort()).toEqual([]);
  });
});

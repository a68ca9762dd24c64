// Imports flow one way: src/lib and src/components -> src/features -> src/app; no feature imports another.
import { readFileSync } from "node:fs";
import { join, relative, resolve, dirname } from "node:path";
import { describe, expect, it } from "vitest";
import { sourceFiles } from "./source-files";

const SRC = resolve(__dirname);

function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const specs = [...text.matchAll(/(?:from|import)\s*\(?\s*["']([^"']+)["']/g)].map((m) => m[1]!);
  return specs
    .filter((s) => s.startsWith(".") || s.startsWith("@/"))
    .map((s) => relative(SRC, s.startsWith("@/") ? join(SRC, s.slice(2)) : resolve(dirname(file), s)));
}

function area(path: string): string {
  const [top, second] = path.split(/[\\/]/);
  return top === "features" ? `features/${second}` : (top ?? "");
}

describe("import boundaries", () => {
  it("keep shared code free of features and the app, and features free of each other", () => {
    const violations: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const from = area(relative(SRC, file));
      for (const target of importsOf(file)) {
        const to = area(target);
        const shared = from === "lib" || from === "components";
        const bad =
          (shared && (to.startsWith("features/") || to === "app")) ||
          (from.startsWith("features/") && (to === "app" || (to.startsWith("features/") && to !== from)));
        if (bad) violations.push(`${relative(SRC, file)} -> ${target}`);
      }
    }
    expect(violations).toEqual([]);
  });
});

// Imports flow one way: src/lib and src/components -> src/features -> src/app; no feature imports another.
// No two files import each other (directly or round a longer loop), and query keys are written only in the
// key factories.
import { existsSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve, dirname } from "node:path";
import { describe, expect, it } from "vitest";
import { sourceFiles } from "./source-files";

const SRC = resolve(__dirname);
const KEY_FACTORIES = [join("lib", "query-keys.ts")];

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

/** The source file an import names (paths relative to src), or undefined for assets and the like. */
function resolveImport(target: string): string | undefined {
  const base = join(SRC, target);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (/\.(ts|tsx)$/.test(candidate) && existsSync(candidate) && statSync(candidate).isFile()) {
      return relative(SRC, candidate);
    }
  }
  return undefined;
}

/** Every group of files that reach one another through their imports (Tarjan's strongly connected parts). */
function importCycles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const cycles: string[][] = [];
  let next = 0;
  const visit = (node: string) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const to of graph.get(node) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node)!, low.get(to)!));
      } else if (onStack.has(to)) {
        low.set(node, Math.min(low.get(node)!, index.get(to)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || (graph.get(node) ?? []).includes(node)) cycles.push(group.sort());
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return cycles;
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

  it("find no import cycle, type-only imports included", () => {
    // The finder itself: a pair that imports each other, and a loop of three beside a plain chain.
    expect(
      importCycles(
        new Map([
          ["a", ["b"]],
          ["b", ["a"]],
        ]),
      ),
    ).toEqual([["a", "b"]]);
    expect(
      importCycles(
        new Map([
          ["a", ["b"]],
          ["b", ["c"]],
          ["c", ["a", "d"]],
          ["d", []],
        ]),
      ),
    ).toEqual([["a", "b", "c"]]);

    const graph = new Map<string, string[]>();
    for (const file of sourceFiles(SRC)) {
      const targets = importsOf(file).flatMap((t) => resolveImport(t) ?? []);
      graph.set(relative(SRC, file), targets);
    }
    expect(importCycles(graph)).toEqual([]);
  });

  it("take every query key from the key factories", () => {
    const retyped = sourceFiles(SRC)
      .map((file) => relative(SRC, file))
      .filter((file) => !KEY_FACTORIES.includes(file))
      .filter((file) => /queryKey\s*:\s*\[/.test(readFileSync(join(SRC, file), "utf8")));
    expect(retyped).toEqual([]);
  });
});

// Sums what a first visit loads (the entry script, its preloaded chunks and the style sheet) and fails the
// build when the JavaScript of it exceeds the budget. Chunks loaded later (charts, HEIC converter) are
// listed apart.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const BUDGET_KB = 300;
const dist = new URL("../dist/", import.meta.url).pathname;
const html = readFileSync(join(dist, "index.html"), "utf8");
const initial = new Set([...html.matchAll(/(?:src|href)="\/assets\/([^"]+\.(?:js|css))"/g)].map((m) => m[1]));

const rows = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js") || name.endsWith(".css"))
  .map((name) => {
    const bytes = readFileSync(join(dist, "assets", name));
    return { name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, first: initial.has(name) };
  })
  .sort((a, b) => Number(b.first) - Number(a.first) || b.gzip - a.gzip);

const kb = (n) => (n / 1024).toFixed(1).padStart(7);
console.log("\nbundle report (KB, raw / gzip)");
for (const r of rows) console.log(`${r.first ? "first" : "lazy "} ${kb(r.raw)} ${kb(r.gzip)}  ${r.name}`);
const firstJs = rows.filter((r) => r.first && r.name.endsWith(".js")).reduce((sum, r) => sum + r.gzip, 0);
const firstCss = rows.filter((r) => r.first && r.name.endsWith(".css")).reduce((sum, r) => sum + r.gzip, 0);
console.log(`first visit: ${kb(firstJs)} KB JavaScript gzip (budget ${BUDGET_KB} KB), ${kb(firstCss)} KB CSS gzip`);
if (firstJs > BUDGET_KB * 1024) {
  console.error(`first-visit JavaScript over budget: ${(firstJs / 1024).toFixed(1)} KB > ${BUDGET_KB} KB`);
  process.exit(1);
}

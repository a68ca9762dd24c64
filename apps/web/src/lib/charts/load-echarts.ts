/** ECharts arrives with the first chart a screen draws, never with the first page. */
export function loadECharts() {
  return import("./echarts-core").then((m) => m.echarts);
}

/** Tooltip formatters build HTML: user text must go through this before it is put into one. */
export function escapeHtml(text: unknown): string {
  return String(text ?? "").replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

import { CHART_TOOLTIP } from "@/lib/charts/chart-chrome";
import { escapeHtml } from "@/lib/charts/load-echarts";
import { ageText } from "@/lib/formatters";
import type { WeightLogRow } from "@/lib/types/weight";
import { SOURCE_LABELS } from "./growth-rules";
import { pinColor, plottedWeight, rangeFlag, unitFactor, type OverlaySeries } from "./medical-rules";
import type { GrowthChartAnchor, LabResultRow } from "./types";

// Tooltip formatters return HTML: every value that came from the user goes through escapeHtml.

interface WeightPointData {
  value: [string, number];
  row: WeightLogRow;
}
interface AnchorPointData {
  value: [string, number];
  name: string;
  anchor: GrowthChartAnchor;
  itemStyle: { color: string; borderColor: string; borderWidth: number };
}

export function weightTooltip(row: WeightLogRow, unit: string, birthDate: string | null): string {
  const lines = [
    `<b>${escapeHtml((row.weight_kg * unitFactor(unit)).toFixed(2))} ${escapeHtml(unit)}</b>`,
    `日期：${escapeHtml(row.recorded_at)}（${escapeHtml(ageText(birthDate, row.recorded_at, "zh-TW"))}）`,
  ];
  if (row.source_name) {
    const label = SOURCE_LABELS[row.source_type] ?? row.source_type;
    lines.push(`來源：${escapeHtml(label)} (${escapeHtml(row.source_name)})`);
  }
  if (row.bcs_score !== null) lines.push(`體態評分 BCS：${escapeHtml(row.bcs_score)} / 9`);
  return lines.join("<br/>");
}

export function anchorTooltip(anchor: GrowthChartAnchor, birthDate: string | null): string {
  const lines = [
    `<b>📍 ${escapeHtml(anchor.title)}</b>`,
    `日期：${escapeHtml(anchor.recorded_at)}（${escapeHtml(ageText(birthDate, anchor.recorded_at, "zh-TW"))}）`,
  ];
  if (anchor.clinic_name) lines.push(`院所：${escapeHtml(anchor.clinic_name)}`);
  if (anchor.dosage) lines.push(`劑量：${escapeHtml(anchor.dosage)}`);
  return lines.join("<br/>");
}

export function weightChartOption(
  weights: readonly WeightLogRow[],
  anchors: readonly GrowthChartAnchor[],
  birthDate: string | null,
  unit: string,
  isDark: boolean,
  narrow = false,
) {
  const weightData: WeightPointData[] = weights.map((row) => ({
    value: [row.recorded_at, plottedWeight(row.weight_kg, unit)],
    row,
  }));
  const anchorData: AnchorPointData[] = anchors.map((a) => ({
    value: [a.recorded_at, plottedWeight(a.interpolated_weight_kg, unit)],
    name: a.title,
    anchor: a,
    itemStyle: { color: pinColor(a.record_type), borderColor: "#FFFFFF", borderWidth: 2 },
  }));
  return {
    backgroundColor: "transparent",
    animationDuration: 350,
    grid: { left: 46, right: 22, top: 26, bottom: 58 },
    tooltip: {
      trigger: "item",
      ...CHART_TOOLTIP,
      formatter: (p: { data: WeightPointData | AnchorPointData }) =>
        "anchor" in p.data ? anchorTooltip(p.data.anchor, birthDate) : weightTooltip(p.data.row, unit, birthDate),
    },
    // A time axis mixes day and month labels ("29" a step before "10月"): the month labels win where two
    // would touch, and a phone's width asks for fewer steps in the first place.
    xAxis: {
      type: "time",
      splitLine: { show: false },
      ...(narrow ? { splitNumber: 3 } : {}),
      axisLabel: { hideOverlap: true },
    },
    yAxis: { type: "value", name: unit, scale: true, splitLine: { lineStyle: { type: "dashed" } } },
    dataZoom: [
      {
        type: "inside",
        xAxisIndex: 0,
        filterMode: "none",
        zoomOnMouseWheel: true,
        moveOnMouseMove: true,
        moveOnMouseWheel: false,
      },
      {
        type: "slider",
        xAxisIndex: 0,
        filterMode: "none",
        height: 18,
        bottom: 6,
        borderColor: isDark ? "#334155" : "#E2E8F0",
        backgroundColor: isDark ? "#0F172A" : "#F8FAFC",
        fillerColor: isDark ? "rgba(45, 212, 191, 0.22)" : "rgba(15, 118, 110, 0.14)",
        handleStyle: { color: isDark ? "#14B8A6" : "#0F766E" },
      },
    ],
    series: [
      {
        name: "體重曲線",
        type: "line",
        smooth: 0.25,
        symbol: "circle",
        symbolSize: 8,
        itemStyle: { color: "#0F766E", borderColor: "#FFFFFF", borderWidth: 2 },
        lineStyle: { color: "#0F766E", width: 2.5 },
        areaStyle: {
          color: {
            type: "linear",
            x: 0,
            y: 0,
            x2: 0,
            y2: 1,
            colorStops: [
              { offset: 0, color: "rgba(15, 118, 110, 0.16)" },
              { offset: 1, color: "rgba(15, 118, 110, 0.01)" },
            ],
          },
        },
        data: weightData,
      },
      { name: "醫療事件錨點", type: "scatter", symbol: "pin", symbolSize: 28, z: 5, data: anchorData },
    ],
  };
}

export function labTrendOption(code: string, name: string, unit: string, results: readonly LabResultRow[], isDark: boolean) {
  const sorted = [...results].sort((a, b) => (a.recorded_at < b.recorded_at ? -1 : a.recorded_at > b.recorded_at ? 1 : 0));
  const withBounds = [...sorted].reverse().find((r) => r.ref_low !== null || r.ref_high !== null);
  const lines: object[] = [];
  if (withBounds?.ref_low !== null && withBounds?.ref_low !== undefined) {
    lines.push({
      name: "參考下限",
      yAxis: withBounds.ref_low,
      lineStyle: { type: "dashed", color: "#0284C7", width: 1.5 },
      label: { formatter: `下限 ${withBounds.ref_low}`, color: "#0284C7", fontSize: 11 },
    });
  }
  if (withBounds?.ref_high !== null && withBounds?.ref_high !== undefined) {
    lines.push({
      name: "參考上限",
      yAxis: withBounds.ref_high,
      lineStyle: { type: "dashed", color: "#E11D48", width: 1.5 },
      label: { formatter: `上限 ${withBounds.ref_high}`, color: "#E11D48", fontSize: 11 },
    });
  }
  const axisLine = { lineStyle: { color: isDark ? "#334155" : "#CBD5E1" } };
  const axisLabel = { color: isDark ? "#94A3B8" : "#64748B", fontSize: 11 };
  const splitLine = { lineStyle: { color: isDark ? "#1E293B" : "#F1F5F9" } };
  return {
    backgroundColor: "transparent",
    grid: { top: 32, left: 48, right: 56, bottom: 32 },
    tooltip: {
      trigger: "axis",
      backgroundColor: "#0F172A",
      borderWidth: 0,
      textStyle: { color: "#F8FAFC", fontSize: 12 },
      formatter: (params: { dataIndex: number }[]) => {
        const r = sorted[params[0]?.dataIndex ?? -1];
        if (!r) return "";
        const out = rangeFlag(r.value, r.ref_low, r.ref_high) !== null;
        let html = `<b>${escapeHtml(r.recorded_at)}</b><br/>${escapeHtml(code)} (${escapeHtml(name)}): <b>${escapeHtml(r.value)} ${escapeHtml(unit)}</b>`;
        if (out) html += `<span style="color:#FB7185">（異常）</span>`;
        if (r.clinic_name) html += `<br/><span style="color:#94A3B8;font-size:11px">${escapeHtml(r.clinic_name)}</span>`;
        return html;
      },
    },
    xAxis: { type: "category", data: sorted.map((r) => r.recorded_at), axisLine, axisLabel },
    yAxis: { type: "value", name: unit, nameTextStyle: axisLabel, axisLine, axisLabel, splitLine },
    series: [
      {
        name: code,
        type: "line",
        smooth: 0.25,
        symbolSize: 8,
        lineStyle: { color: "#0F766E", width: 2.5 },
        data: sorted.map((r) => ({
          value: r.value,
          itemStyle: { color: rangeFlag(r.value, r.ref_low, r.ref_high) ? "#E11D48" : "#0F766E" },
        })),
        markLine: lines.length > 0 ? { silent: true, symbol: ["none", "none"], data: lines } : undefined,
      },
    ],
  };
}

/**
 * The dual-axis overlay. `nameRoom` is the width a long right-axis or legend name may take before it is cut
 * with "…": the names are drawn inward from their axes, so they stay inside the chart.
 */
export function overlayOption(series: OverlaySeries, nameRoom = 280) {
  const rightName = `${series.name} (${series.unit})`;
  const cut = { width: nameRoom, overflow: "truncate", ellipsis: "…" } as const;
  return {
    backgroundColor: "transparent",
    // The legend has a row of its own above the axis names, which it would cover in a narrow window.
    grid: { top: 60, left: 48, right: 56, bottom: 28 },
    legend: { top: 0, textStyle: cut },
    tooltip: {
      trigger: "axis",
      backgroundColor: "#0F172A",
      borderWidth: 0,
      textStyle: { color: "#F8FAFC", fontSize: 12 },
      formatter: (params: { dataIndex: number; seriesName: string; value: number | null; marker: string }[]) => {
        const date = series.dates[params[0]?.dataIndex ?? -1] ?? "";
        const rows = params.map(
          (p) =>
            `${p.marker}${escapeHtml(p.seriesName)}：${p.value === null || p.value === undefined ? "—" : escapeHtml(p.value)}`,
        );
        return [`<b>${escapeHtml(date)}</b>`, ...rows].join("<br/>");
      },
    },
    xAxis: { type: "category", data: series.dates },
    yAxis: [
      { type: "value", name: "體重 (kg)", scale: true, nameTextStyle: { color: "#0F766E", align: "left" } },
      {
        type: "value",
        name: rightName,
        scale: true,
        nameTextStyle: { color: "#0284C7", align: "right", ...cut },
        splitLine: { show: false },
      },
    ],
    series: [
      {
        name: "體重 (kg)",
        type: "line",
        yAxisIndex: 0,
        smooth: 0.25,
        symbolSize: 7,
        connectNulls: true,
        itemStyle: { color: "#0F766E" },
        lineStyle: { color: "#0F766E", width: 2.5 },
        data: series.left,
      },
      {
        name: rightName,
        type: "line",
        yAxisIndex: 1,
        smooth: 0.25,
        symbolSize: 7,
        connectNulls: true,
        itemStyle: { color: "#0284C7" },
        lineStyle: { color: "#0284C7", width: 2, type: "dashed" },
        data: series.right,
      },
    ],
  };
}

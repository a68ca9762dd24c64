/** The dark tooltip box every chart shares, in both themes. */
export const CHART_TOOLTIP = {
  backgroundColor: "#0F172A",
  borderColor: "#1E293B",
  textStyle: { color: "#F8FAFC", fontSize: 12 },
};

/** Colours shared by every chart's tooltip, axes and legend. */
export function chartChrome(dark: boolean) {
  return {
    tooltip: CHART_TOOLTIP,
    axisText: dark ? "#94A3B8" : "#64748B",
    splitLine: dark ? "#1E2E4A" : "#F1F5F9",
    axisLine: dark ? "#24344D" : "#E2E8F0",
    cardColour: dark ? "#111B2E" : "#FFFFFF",
  };
}

import { useEffect, useRef, type DependencyList } from "react";
import { loadECharts } from "./load-echarts";

type EChartsModule = Awaited<ReturnType<typeof loadECharts>>;
export type EChartsOption = Parameters<ReturnType<EChartsModule["init"]>["setOption"]>[0];

/**
 * Draws a chart into the returned element: one instance per drawing (with the library's dark theme when
 * `dark`), resized with the window and disposed when `deps` change and when the element goes away.
 * `build` returns null to draw nothing.
 */
export function useEChart<T extends HTMLElement = HTMLDivElement>(
  build: () => EChartsOption | null,
  dark: boolean,
  deps: DependencyList,
) {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    const option = build();
    if (!option || !ref.current) return undefined;
    let disposed = false;
    let chart: ReturnType<EChartsModule["init"]> | null = null;
    const onResize = () => chart?.resize();
    void loadECharts().then((echarts) => {
      if (disposed || !ref.current) return;
      chart = echarts.init(ref.current, dark ? "dark" : undefined);
      chart.setOption({ backgroundColor: "transparent", ...option });
      window.addEventListener("resize", onResize);
    });
    return () => {
      disposed = true;
      window.removeEventListener("resize", onResize);
      chart?.dispose();
      chart = null;
    };
    // `build` is read fresh on every change of deps; the caller lists what it depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dark, ...deps]);
  return ref;
}

/** Colours shared by every chart's tooltip, axes and legend. */
export function chartChrome(dark: boolean) {
  return {
    tooltip: {
      backgroundColor: "#0F172A",
      borderColor: "#1E293B",
      textStyle: { color: "#F8FAFC", fontSize: 12 },
    },
    axisText: dark ? "#94A3B8" : "#64748B",
    splitLine: dark ? "#1E2E4A" : "#F1F5F9",
    axisLine: dark ? "#24344D" : "#E2E8F0",
    cardColour: dark ? "#111B2E" : "#FFFFFF",
  };
}

import { useEffect, useRef, useState, type RefObject } from "react";
import type { Locale } from "../i18n";
import { loadECharts } from "./load-echarts";

type ECharts = Awaited<ReturnType<typeof loadECharts>>;
type Instance = ReturnType<ECharts["init"]>;
type Option = Parameters<Instance["setOption"]>[0];

/**
 * Draws `option` into the element: the library is loaded on first use, the instance is made again when
 * the theme or language changes, follows the window's size and is disposed with the component.
 */
export function useEChart(ref: RefObject<HTMLElement>, option: Option | null, isDark: boolean, locale: Locale): void {
  const [echarts, setECharts] = useState<ECharts | null>(null);
  const instance = useRef<Instance | null>(null);

  useEffect(() => {
    let live = true;
    void loadECharts().then((lib) => live && setECharts(() => lib));
    return () => {
      live = false;
    };
  }, []);

  const drawn = option !== null;
  useEffect(() => {
    const el = ref.current;
    if (!echarts || !el || !drawn) return;
    const chart = echarts.init(el, isDark ? "dark" : undefined, { locale: locale === "en-US" ? "EN" : "ZH" });
    instance.current = chart;
    const onResize = () => chart.resize();
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      chart.dispose();
      instance.current = null;
    };
  }, [echarts, ref, isDark, locale, drawn]);

  useEffect(() => {
    if (option && instance.current) instance.current.setOption(option, { notMerge: true });
  }, [option, echarts, isDark, locale]);
}

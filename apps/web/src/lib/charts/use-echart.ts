import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language-context";
import { useTheme } from "../theme";
import { loadECharts } from "./load-echarts";

type ECharts = Awaited<ReturnType<typeof loadECharts>>;
type Instance = ReturnType<ECharts["init"]>;
export type EChartsOption = Parameters<Instance["setOption"]>[0];

/**
 * Draws `option` into the element the returned ref is given: the library is loaded on first use, the
 * instance follows the theme and the language (made again when either changes) and the element's size, and
 * is disposed with the element. A null option draws nothing. Memoise the option: each new one is drawn
 * afresh.
 */
export function useEChart<T extends HTMLElement = HTMLDivElement>(option: EChartsOption | null): (el: T | null) => void {
  const { isDark } = useTheme();
  const { locale } = useLanguage();
  const [echarts, setECharts] = useState<ECharts | null>(null);
  // A callback ref: an element shown later, or shown again, gets its own instance.
  const [el, setEl] = useState<T | null>(null);
  const instance = useRef<Instance | null>(null);

  const wanted = option !== null && el !== null;
  useEffect(() => {
    if (!wanted || echarts) return undefined;
    let live = true;
    void loadECharts().then((lib) => live && setECharts(() => lib));
    return () => {
      live = false;
    };
  }, [wanted, echarts]);

  const drawn = option !== null;
  useEffect(() => {
    if (!echarts || !el || !drawn) return undefined;
    const chart = echarts.init(el, isDark ? "dark" : undefined, { locale: locale === "en-US" ? "EN" : "ZH" });
    instance.current = chart;
    // The element's own size rather than the window's: a card also changes size by itself (a ranking
    // with one bar more grows taller) while the instance lives on.
    const observer = new ResizeObserver(() => chart.resize());
    observer.observe(el);
    return () => {
      observer.disconnect();
      chart.dispose();
      instance.current = null;
    };
  }, [echarts, el, isDark, locale, drawn]);

  useEffect(() => {
    if (option && instance.current) instance.current.setOption({ backgroundColor: "transparent", ...option }, { notMerge: true });
  }, [option, echarts, el, isDark, locale]);

  return setEl;
}

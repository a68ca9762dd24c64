import { ChevronLeft, ChevronRight, Sparkles, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { useFloatingCard } from "@/components/ui/floating-room";
import { useFocusStaysOffBody } from "@/components/ui/screen-focus";
import { DEMO_FIRST_TIP, TOUR_STEPS, clampStep, tourKeyAction, type TourTab } from "../tour-steps";

export interface OnboardingTourProps {
  open: boolean;
  stepIndex: number;
  demoMode: boolean;
  onStepChange(step: number): void;
  onNavigate(tab: TourTab): void;
  onFinish(): void;
  onSkip(): void;
}

/**
 * The five-step guide: a non-modal card over a faint dim that lets clicks through to the page. The shell
 * owns whether it is open and its step; the tour moves the frame to each step's tab.
 */
export function OnboardingTour({ open, stepIndex, demoMode, onStepChange, onNavigate, onFinish, onSkip }: OnboardingTourProps) {
  const index = clampStep(stepIndex);
  const step = TOUR_STEPS[index]!;
  const last = index === TOUR_STEPS.length - 1;
  // The screens keep their focused controls clear of the card. When the control that has the focus goes
  // (上一步 on the way to the first step, or the card with a skip or finish), the focus goes to the step's
  // main button, or to the screen.
  const card = useRef<HTMLDivElement>(null);
  useFloatingCard(card, open);
  useFocusStaysOffBody(card, open);

  useEffect(() => {
    if (open) onNavigate(step.tab);
    // Only an opening or a new step moves the frame, not a new callback.
  }, [open, step.tab]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
      const target = e.target instanceof HTMLElement ? e.target : null;
      // A modal dialog above the page has the keys to itself.
      if (target?.closest('[aria-modal="true"]')) return;
      const action = tourKeyAction(e.key, index, target);
      if (!action) return;
      e.preventDefault();
      if (action === "skip") onSkip();
      else if (action === "finish") onFinish();
      else onStepChange(action === "next" ? index + 1 : index - 1);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, index, onSkip, onFinish, onStepChange]);

  if (!open) return null;
  const Icon = step.icon;
  const tip = index === 0 && demoMode ? DEMO_FIRST_TIP : step.tip;

  // Level 10, with the page's other floating controls: under the more sheet (see there). On a phone it stands
  // above the quick-log button, which it would otherwise hide.
  return (
    <div className="no-print pointer-events-none fixed inset-0 z-10 bg-slate-900/10 print:hidden" data-testid="onboarding-tour">
      <div
        ref={card}
        role="dialog"
        aria-label="新手教學導覽"
        className="above-quick-log pointer-events-auto absolute left-1/2 w-[calc(100%-1.5rem)] max-w-md -translate-x-1/2 rounded-2xl border border-slate-200 bg-white p-4 shadow-2xl md:bottom-6 md:left-auto md:right-6 md:translate-x-0"
        data-step={index + 1}
      >
        <div className="flex flex-wrap items-center gap-2">
          <span className="inline-flex items-center gap-1 rounded-full bg-teal-50 px-2.5 py-0.5 text-xs font-semibold text-teal-700">
            <Sparkles size={12} aria-hidden="true" />
            新手教學 {index + 1} / {TOUR_STEPS.length}
          </span>
          <span className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs text-slate-600">目前頁面：{step.tabLabel}</span>
          <button
            type="button"
            onClick={onSkip}
            title="跳過教學"
            aria-label="關閉新手教學"
            className="ml-auto rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
          >
            <X size={16} />
          </button>
        </div>
        <div className="mt-3 flex items-start gap-3">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-teal-50 text-teal-700">
            <Icon size={20} aria-hidden="true" />
          </span>
          <div className="min-w-0">
            <h2 className="text-base font-semibold text-slate-900">{step.title}</h2>
            <p className="mt-1 text-sm leading-relaxed text-slate-600">{step.description}</p>
          </div>
        </div>
        <p className="mt-3 rounded-xl bg-slate-100 px-3 py-2 text-xs leading-relaxed text-slate-600">
          <strong className="font-semibold text-slate-800">小提示：</strong>
          {tip}
        </p>
        <div className="mt-3 flex justify-center gap-1.5">
          {TOUR_STEPS.map((s, i) => (
            <button
              key={s.tab}
              type="button"
              aria-label={`前往第 ${i + 1} 步：${s.tabLabel}`}
              aria-current={i === index ? "step" : undefined}
              onClick={() => onStepChange(i)}
              className={`h-2 rounded-full transition-all ${i === index ? "w-6 bg-teal-600" : "w-2 bg-slate-300"}`}
            />
          ))}
        </div>
        <div className="mt-3 flex items-center justify-between gap-2">
          <button type="button" onClick={onSkip} className="text-sm font-medium text-slate-500 hover:text-slate-700">
            跳過教學
          </button>
          <div className="flex gap-2">
            {index > 0 && (
              <Button variant="secondary" size="sm" onClick={() => onStepChange(index - 1)}>
                <ChevronLeft size={14} aria-hidden="true" />
                上一步
              </Button>
            )}
            {last ? (
              <Button size="sm" onClick={onFinish} data-focus-fallback>
                開始使用
              </Button>
            ) : (
              <Button size="sm" onClick={() => onStepChange(index + 1)} data-focus-fallback>
                下一步
                <ChevronRight size={14} aria-hidden="true" />
              </Button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

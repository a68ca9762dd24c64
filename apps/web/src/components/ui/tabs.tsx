// A row of sub-tabs inside a screen (the app's own navigation is the shell's). The caller keeps the active
// id; each button carries data-subtab with its id.
import type { LucideIcon } from "lucide-react";

export interface TabItem<T extends string> {
  id: T;
  label: string;
  icon?: LucideIcon;
}

export function Tabs<T extends string>({
  tabs,
  active,
  onChange,
  label,
}: {
  tabs: readonly TabItem<T>[];
  active: T;
  onChange(id: NoInfer<T>): void;
  /** Accessible name of the tab list. */
  label?: string;
}) {
  return (
    <div
      className="inline-flex max-w-full flex-wrap rounded-xl border border-slate-200 bg-white p-1"
      role="tablist"
      aria-label={label}
    >
      {tabs.map(({ id, label: text, icon: Icon }) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={active === id}
          data-subtab={id}
          onClick={() => onChange(id)}
          className={`inline-flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm font-medium transition ${
            active === id ? "bg-teal-700 text-white shadow-sm" : "text-slate-600 hover:text-slate-900"
          }`}
        >
          {Icon && <Icon size={15} aria-hidden="true" />}
          {text}
        </button>
      ))}
    </div>
  );
}

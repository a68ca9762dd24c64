import {
  Activity,
  Calculator,
  Camera,
  CalendarClock,
  CalendarDays,
  Droplets,
  FolderHeart,
  LayoutDashboard,
  Settings,
  Utensils,
  Wallet,
  type LucideIcon,
} from "lucide-react";
import type { Dictionary } from "@/lib/i18n";

/** Every tab; the ids are also the values of the address parameter `tab`. */
export const TAB_IDS = [
  "dashboard",
  "pets",
  "daily",
  "growth",
  "care",
  "calendar",
  "diary",
  "finance",
  "diet-wiki",
  "vet-card",
  "calculators",
  "settings",
] as const;
export type TabId = (typeof TAB_IDS)[number];

export interface NavTab {
  id: Exclude<TabId, "vet-card">;
  navKey: keyof Dictionary["nav"];
  icon: LucideIcon;
}

/** The navigation list: every tab but the vet card, in this order. */
export const NAV_TABS: readonly NavTab[] = [
  { id: "dashboard", navKey: "dashboard", icon: LayoutDashboard },
  { id: "pets", navKey: "pets", icon: FolderHeart },
  { id: "daily", navKey: "daily", icon: Droplets },
  { id: "growth", navKey: "growth", icon: Activity },
  { id: "care", navKey: "care", icon: CalendarClock },
  { id: "calendar", navKey: "calendar", icon: CalendarDays },
  { id: "diary", navKey: "diary", icon: Camera },
  { id: "finance", navKey: "finance", icon: Wallet },
  { id: "diet-wiki", navKey: "dietWiki", icon: Utensils },
  { id: "calculators", navKey: "calculators", icon: Calculator },
  { id: "settings", navKey: "settings", icon: Settings },
];

/** The narrow window's bottom bar; its labels are the same in every language. */
export const BOTTOM_BAR_TABS: readonly { id: TabId; label: string }[] = [
  { id: "dashboard", label: "總覽" },
  { id: "daily", label: "飲食" },
  { id: "growth", label: "醫療" },
  { id: "calendar", label: "月曆" },
];

export function isTabId(value: unknown): value is TabId {
  return typeof value === "string" && (TAB_IDS as readonly string[]).includes(value);
}

/** The tab named by the address when it is one that has a screen; the dashboard otherwise. */
export function initialTab(search: string, hasScreen: (tab: TabId) => boolean): TabId {
  let wanted: string | null = null;
  try {
    wanted = new URLSearchParams(search).get("tab");
  } catch {
    wanted = null;
  }
  return isTabId(wanted) && hasScreen(wanted) ? wanted : "dashboard";
}

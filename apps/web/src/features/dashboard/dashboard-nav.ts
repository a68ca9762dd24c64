/** The tabs the dashboard leads to. */
export type DashboardTarget = "pets" | "calculators" | "growth" | "daily";
export type Navigate = (tab: DashboardTarget) => void;
/** Whether the frame has a screen for a tab yet; buttons to screens that are missing stay hidden. */
export type CanOpen = (tab: DashboardTarget) => boolean;

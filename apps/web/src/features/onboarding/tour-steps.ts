import { Activity, Droplets, FolderHeart, LayoutDashboard, ShieldCheck, type LucideIcon } from "lucide-react";

export type TourTab = "dashboard" | "pets" | "daily" | "growth" | "settings";

export interface TourStep {
  tab: TourTab;
  tabLabel: string;
  icon: LucideIcon;
  title: string;
  description: string;
  tip: string;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    tab: "dashboard",
    tabLabel: "總覽",
    icon: LayoutDashboard,
    title: "歡迎使用苔原筆記 Fernwhist",
    description:
      "這是一套 100% 本機離線、跨物種的寵物健康手札。所有紀錄與照片皆保存在你的電腦硬碟裡，不依賴雲端伺服器、也不怕服務停擺。",
    tip: "上方或左側可隨時切換不同寵物，首頁卡片會依物種自動調整顯示內容。",
  },
  {
    tab: "pets",
    tabLabel: "寵物檔案",
    icon: FolderHeart,
    title: "全物種專屬檔案管理",
    description:
      "支援貓、狗、鳥類、爬蟲、陸龜、兔、鼠、蜜袋鼯、魚缸與甲蟲等 11 類寵物，系統會依物種自動切換對應欄位（如晶片號碼、腳環／CITES 編號、缸體規格）。",
    tip: "點「新增寵物」即可建立檔案，頭像支援常見照片格式（含 iPhone HEIC 與 GIF 動圖）。",
  },
  {
    tab: "daily",
    tabLabel: "飲食與飲水",
    icon: Droplets,
    title: "日常飲食、營養分析與隨手記",
    description:
      "記錄每日進食量、飲水量與異常症狀；貓狗飼料與主食罐可在「飲食庫」輸入包裝成分，自動換算乾物質比、熱量與 AAFCO 營養紅綠燈。",
    tip: "手機開啟時，右下角有「+ 隨手記」快捷鍵，5 秒即可記完餵食、飲水或拍日記。",
  },
  {
    tab: "growth",
    tabLabel: "成長與醫療",
    icon: Activity,
    title: "體重曲線、血檢趨勢與一頁就醫卡",
    description:
      "每次量體重與看診紀錄都會整合在同一張成長曲線上，系統會自動標記醫療事件錨點並偵測體重異常波動，也能追蹤歷次血檢數值趨勢。",
    tip: "看診前點「就醫摘要卡 PDF」，即可一鍵整理近況給獸醫師快速查閱。",
  },
  {
    tab: "settings",
    tabLabel: "設定與備份",
    icon: ShieldCheck,
    title: "單檔備份與同 Wi-Fi 手機隨手記",
    description:
      "可隨時匯出單一 .fernwhist 備份檔（含資料庫與所有照片），換電腦也能一鍵還原；手機只要連上同一個 Wi-Fi，用瀏覽器掃描電腦上的 QR Code 就能與桌機連線，隨手記錄與拍照，不必安裝 App。",
    tip: "之後想再看一次導覽，隨時點擊介面上的「?」問號按鈕即可重新開始。",
  },
];

export const DEMO_FIRST_TIP =
  "目前為官網線上互動體驗，內建 10 隻範例寵物可任意點擊操作；重新整理網頁（F5）會恢復預設資料並重新顯示此教學。";

export const clampStep = (step: number) => Math.min(TOUR_STEPS.length - 1, Math.max(0, Math.trunc(step) || 0));

/** What a key does to the tour; keys typed into a field are the field's, never the tour's. */
export function tourKeyAction(
  key: string,
  step: number,
  target: { tagName?: string; isContentEditable?: boolean } | null,
): "skip" | "next" | "previous" | "finish" | null {
  const tag = target?.tagName?.toUpperCase();
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target?.isContentEditable) return null;
  if (key === "Escape") return "skip";
  if (key === "ArrowRight") return step >= TOUR_STEPS.length - 1 ? "finish" : "next";
  if (key === "ArrowLeft") return step > 0 ? "previous" : null;
  return null;
}

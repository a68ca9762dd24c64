import { Moon, Sun } from "lucide-react";
import { useTheme } from "@/lib/theme";

export function ThemeToggle() {
  const { isDark, toggleTheme } = useTheme();
  const title = isDark ? "切換為淺色模式" : "切換為深色模式";
  return (
    <button
      type="button"
      onClick={toggleTheme}
      title={title}
      aria-label={title}
      data-testid="theme-toggle"
      className="inline-flex h-9 w-9 items-center justify-center rounded-xl text-slate-500 transition hover:bg-slate-100 hover:text-slate-900"
    >
      {isDark ? <Sun size={18} className="text-amber-400" /> : <Moon size={18} />}
    </button>
  );
}

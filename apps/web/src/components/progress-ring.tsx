export interface ProgressRingProps {
  percent: number;
  color: string;
  trackColor?: string;
  size?: number;
  strokeWidth?: number;
  label?: string;
  sublabel?: string;
}

/** Geometry of the ring's arc: the dash offset leaves the unfilled part of the circumference empty. */
export function ringGeometry(percent: number, size: number, strokeWidth: number) {
  const shown = Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));
  const radius = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * radius;
  return { shown, radius, circumference, offset: circumference * (1 - shown / 100) };
}

export function ProgressRing({
  percent,
  color,
  trackColor = "var(--ring-track, #E2E8F0)",
  size = 84,
  strokeWidth = 8,
  label,
  sublabel,
}: ProgressRingProps) {
  const { radius, circumference, offset } = ringGeometry(percent, size, strokeWidth);
  const centre = size / 2;
  return (
    <div className="relative inline-flex shrink-0 items-center justify-center" style={{ width: size, height: size }}>
      <svg width={size} height={size} className="-rotate-90" aria-hidden="true">
        <circle cx={centre} cy={centre} r={radius} fill="none" stroke={trackColor} strokeWidth={strokeWidth} />
        <circle
          cx={centre}
          cy={centre}
          r={radius}
          fill="none"
          stroke={color}
          strokeWidth={strokeWidth}
          strokeDasharray={circumference}
          strokeDashoffset={offset}
          strokeLinecap="round"
          style={{ transition: "stroke-dashoffset 500ms ease" }}
        />
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center text-center leading-tight">
        {label !== undefined && <span className="text-sm font-bold tabular-nums text-slate-800">{label}</span>}
        {sublabel !== undefined && <span className="text-[10px] text-slate-400">{sublabel}</span>}
      </div>
    </div>
  );
}

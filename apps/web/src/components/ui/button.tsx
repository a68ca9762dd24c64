// Buttons of every screen: `Button` for labelled actions, `IconButton` for icon-only ones (the label
// becomes the tooltip and the accessible name), `PlainButton` for a button drawn its own way. All default to
// type="button", pass other props through, and keep the focus while disabled (see busy-button.ts).
import { useState, type ButtonHTMLAttributes } from "react";
import { blurLetsGo, busyButtonProps } from "./busy-button";

export type ButtonVariant = "primary" | "secondary" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-teal-700 font-semibold text-white shadow-sm hover:bg-teal-800",
  secondary: "border border-slate-200 bg-white font-medium text-slate-700 hover:bg-slate-50",
  danger: "bg-red-600 font-semibold text-white hover:bg-red-700",
};

const SIZES: Record<ButtonSize, string> = {
  sm: "gap-1 px-2.5 py-1.5 text-xs",
  md: "gap-1.5 px-4 py-2 text-sm",
  lg: "gap-2 px-5 py-2.5 text-sm",
};

/** The class of a button, for the rare element that must look like one without being a Button. */
export function buttonClass(variant: ButtonVariant = "primary", size: ButtonSize = "md"): string {
  return `inline-flex items-center justify-center rounded-xl transition disabled:opacity-60 aria-disabled:opacity-60 ${VARIANTS[variant]} ${SIZES[size]}`;
}

/**
 * A `<button>` with no look of its own. While it is `disabled` and holds the focus it stays focusable, marked
 * aria-disabled (style that with `aria-disabled:` beside `disabled:`), and ignores activation.
 */
export function PlainButton({
  type = "button",
  disabled = false,
  onClick,
  onFocus,
  onBlur,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement>) {
  const [focused, setFocused] = useState(false);
  const busy = busyButtonProps(disabled, focused, onClick);
  return (
    <button
      type={type}
      {...rest}
      {...busy}
      aria-disabled={busy["aria-disabled"] ?? rest["aria-disabled"]}
      onFocus={(e) => {
        setFocused(true);
        onFocus?.(e);
      }}
      onBlur={(e) => {
        if (blurLetsGo(e.currentTarget, document)) setFocused(false);
        onBlur?.(e);
      }}
    />
  );
}

export function Button({
  variant = "primary",
  size = "md",
  className = "",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant; size?: ButtonSize }) {
  return <PlainButton className={`${buttonClass(variant, size)} ${className}`} {...rest} />;
}

export function IconButton({
  label,
  tone = "default",
  size = "sm",
  className = "",
  ...rest
}: Omit<ButtonHTMLAttributes<HTMLButtonElement>, "title" | "aria-label"> & {
  /** Tooltip and accessible name. */
  label: string;
  tone?: "default" | "danger";
  /** Padding around the icon: "sm" 6 px, "md" 8 px (easier to hit on a phone). */
  size?: "sm" | "md";
}) {
  const colours = tone === "danger" ? "hover:bg-red-50 hover:text-red-700" : "hover:bg-slate-100 hover:text-slate-700";
  return (
    <PlainButton
      title={label}
      aria-label={label}
      className={`rounded-lg ${size === "md" ? "p-2" : "p-1.5"} text-slate-400 transition disabled:opacity-50 aria-disabled:opacity-50 ${colours} ${className}`}
      {...rest}
    />
  );
}

import { useEffect, useState } from "react";

interface Rendered {
  value: string;
  svg: string;
}

/** The QR code of `value` as SVG in a white square box of `size` pixels (white in the dark theme too). */
export function QrCodeBox({ value, size = 168 }: { value: string; size?: number }) {
  const [rendered, setRendered] = useState<Rendered | null>(null);

  useEffect(() => {
    let current = true;
    import("qrcode")
      .then((qr) => qr.toString(value, { type: "svg", margin: 2, color: { dark: "#0F172A", light: "#FFFFFF" } }))
      .then((svg) => {
        // A result for a value that has changed since, or for a gone component, is dropped.
        if (current) setRendered({ value, svg });
      })
      .catch(() => {
        if (current) setRendered(null);
      });
    return () => {
      current = false;
    };
  }, [value, size]);

  if (!rendered || rendered.value !== value) {
    return (
      <div
        className="flex shrink-0 items-center justify-center rounded-xl bg-slate-100 text-xs text-slate-500"
        style={{ width: size, height: size }}
      >
        產生 QR Code 中...
      </div>
    );
  }
  return (
    <div
      className="qr-preserve-light shrink-0 rounded-xl border border-slate-200 bg-white p-1.5"
      style={{ width: size, height: size }}
      data-testid="lan-qr"
    >
      <img
        src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(rendered.svg)}`}
        alt="QR Code"
        className="h-full w-full"
        draggable={false}
      />
    </div>
  );
}
